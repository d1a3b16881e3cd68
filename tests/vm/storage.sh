#!/usr/bin/env bash
# The generic storage code on a real kernel: our probe (tyx-storage-probe) in
# a virtual machine whose SATA (AHCI), SCSI (virtio) and SAS (LSI 1068)
# controllers hold one disk of QEMU's each. Its document is checked against
# what the code must make of the kernel's sysfs and of QEMU's answers, which
# reject most health queries: the controllers and their ids, ports and
# locations, every disk's identity and status, and for each disk query its
# result and the sense data that the kernel returned.
source "$(dirname "$0")/driver.sh"

vm_begin_disks --time-limit 280
here=$(cd "$(dirname "$0")" && pwd)
# Every line in one file: the probe reads each step's lines back.
e2e_config EnableDebugLog '"true"'
e2e_config TYXLogLocation '"/opt/korvtyx/log/tyx.log"'
e2e_config DebugLogLocation '"/opt/korvtyx/log/tyx.log"'
modules=()
for module in "${VM_DISK_MODULES[@]}"; do
    modules+=(--module "$module")
done
vm_image "$here/storage-guest.sh" "${modules[@]}" --program "$TYX_BUILD_DIR/bin/tyx-storage-probe"
vm_boot_guest none 240 --disks
vm_finish 240

assert_equal "$(vm_statuses)" 0 "the probe's exit status"
doc=$(vm_file /tmp/storage.json)
jq -e . "$doc" >/dev/null 2>&1 || e2e_fail "no whole JSON document from the probe"

# expect FILTER JSON WHAT: the filter's compact result on the document.
expect() {
    local got
    got=$(jq -c "$1" "$doc") || e2e_fail "jq $1"
    assert_equal "$got" "$2" "$3"
}
# expect_line STEP TEXT: a line of the step's log holds TEXT.
expect_line() {
    jq -e --arg text "$2" "[$1.log[] | contains(\$text)] | any" "$doc" >/dev/null ||
        e2e_fail "no line \"$2\" in the log of $1"
}
# expect_no_line STEP TEXT: no line of the step's log holds TEXT.
expect_no_line() {
    jq -e --arg text "$2" "[$1.log[] | contains(\$text)] | any | not" "$doc" >/dev/null ||
        e2e_fail "a line \"$2\" in the log of $1"
}

# Without the probe's class, nothing claims a host: the catalogue has none
# of QEMU's controllers. The ids are those the factory read: the AHCI
# function's through the far set (the hosts hang under ataN), the virtio
# device's through the near set (no subsystem attributes there: 0xffff).
declare -A ids=([0]="0x29228086 0x11001af4 0000:00:02.0" [6]="0x00081af4 0xffffffff 0000:00:03.0"
    [7]="0x00541000 0x80001000 0000:00:04.0")
expect .decline.controllers 0 "controllers claimed without the probe's class"
for host in 0 1 2 3 4 5 6 7; do
    read -r chipset board pci <<<"${ids[$host]:-${ids[0]}}"
    path=/sys/class/scsi_host/host$host
    expect_line .decline "Claim processing for $path [$(printf '0x%x 0x%x' "$board" "$chipset")] @ $pci"
    expect_line .decline "Skipping port $path [$(printf '0x%X, 0x%X' "$chipset" "$board") $pci] - Claim status: [0]"
done

# The inventory build with the probe's class: one controller per PCI
# function, the six AHCI hosts its six ports.
expect .discovery.controllers 3 "controllers claimed"
expect '[.controllers[] | [.chipsetID, .boardID, .pciLocation]]' \
    '[["0x29228086","0x11001af4","0000:00:02.0"],["0x00081af4","0xffffffff","0000:00:03.0"],["0x00541000","0x80001000","0000:00:04.0"]]' \
    "controller identities"
expect '[.controllers[0].ports[] | [.name, .driver, .ataDeviceNumber, .state, .health]]' \
    "$(for n in 0 1 2 3 4 5; do printf '["/sys/class/scsi_host/host%d","ahci",%d,"Running","OK"]\n' $n $((n + 1)); done |
        jq -sc .)" "AHCI ports"
expect '[.controllers[1,2].ports[] | [.name, .driver, .ataDeviceNumber, .state, .health]]' \
    '[["/sys/class/scsi_host/host6","virtio_scsi",-1,"Running","OK"],["/sys/class/scsi_host/host7","mptsas",-1,"Running","OK"]]' \
    "virtio and SAS ports"
# No catalogue row, no location provider of a platform: no model or part
# number, no location; the SAS driver's board tracer is its serial number.
controller='{"FirmwareVersion":"","Model":"","Oem":{"Description":"PCI %s","PhysicalLocation":"FFFFFFFFFFFFFFFF"},"PartNumber":"","Protocol":"SAS/SATA","SerialNumber":"%s","Status":{"Health":"OK","State":"Running"}}'
expect '[.controllers[].inventory]' \
    "[$(printf "$controller,$controller,$controller" 0000:00:02.0 "" 0000:00:03.0 "" 0000:00:04.0 0000111122223333)]" \
    "controller inventory"
expect '[.controllers[].eventInfo]' \
    '["The storage controller port(s) are now online.","The storage controller port(s) are now online.","The storage controller port(s) are now online."]' \
    "controller event texts"

# One disk each, found through its controller's PCI function. The SATA
# disk's identity comes from IDENTIFY (the whole model; "SATA" from word 76),
# the SCSI ones' from sysfs; the capacity is the sector count times 512.
# Without slots the walk leaves their status to the poll.
expect '[.controllers[].build.drives[] | [.link, .device, .handle, .ataDeviceNumber, .ataMajorRevision]]' \
    '[["0:0:0:0","/dev/sg0",-1,1,240],["6:0:0:0","/dev/sg1",-1,-1,0],["7:0:0:0","/dev/sg2",-1,-1,0]]' \
    "disk links and nodes"
drive='{"CapacityBytes":%d,"MediaType":"","Model":"%s","Oem":{"PhysicalLocation":"FFFFFFFFFFFFFFFF","Slot":"-1"},"PartNumber":"","Protocol":"%s","Revision":"2.5+","SerialNumber":"%s","Status":{"Health":"%s","State":"%s"}}'
expect '[.controllers[].build.drives[].inventory]' \
    "[$(printf "$drive,$drive,$drive" 100663296 "TYX VIRTUAL SATA DISK" SATA TYXSATA0001 Unknown Unknown \
        67108864 "VIRTUAL SCSI" "" TYXSCSI0002 Unknown Unknown 83886080 "VIRTUAL SAS" "" TYXSAS0003 Unknown Unknown)]" \
    "disk inventory of the build"
expect_line '.controllers[0].build' "0:0:0:0: Device /dev/sg0: Found an ATA disk"
expect_line '.controllers[0].build' \
    "0:0:0:0: ATA Info: Serial#=TYXSATA0001 FW=2.5+ Model=TYX VIRTUAL SATA DISK Part#= NMRR=0x0 Capability=0x100 ATA_Rev=0xF0 [Non ACS-2]"
expect_line '.controllers[0].build' "0:0:0:0: Drv size 196608 Blocks, 100663296 bytes"
for index in 1 2; do
    link=$((index + 5)):0:0:0
    expect_line ".controllers[$index].build" "$link: Unable to identify disk protocol."
    expect_line ".controllers[$index].build" "$link: Unable to determine media type (0x0)."
done

# The poll judges them: the SATA disk rejects the SMART error log (no
# temperature query: word 80 names no ACS-2), the SCSI disks have no
# protocol (the protocol-specific port page is rejected).
expect '[.poll.controllers, [.controllers[].polled | .state, .health]]' \
    '[3,["Running","OK","Running","OK","Running","OK"]]' "controllers after the poll"
expect '[.controllers[].polled.drives[] | [.link, .inventory.Status.State, .inventory.Status.Health, .eventInfo]]' \
    '[["0:0:0:0","Failed","Critical","Failed to read Summary SMART Error Log from disk drive."],["6:0:0:0","Failed","Critical","Unable to determine the transport protocol of the disk drive."],["7:0:0:0","Failed","Critical","Unable to determine the transport protocol of the disk drive."]]' \
    "disk status after the poll"
expect_line .poll "0:0:0:0: ATA Disk Status: /dev/sg0  [S=Failed; H=Critical] (H=-9, T=-1, M=-1, W=-1)"
expect '[.poll.log[] | select(contains("get_sata_log"))] | length' 0 "statistics queries of the poll"

# Every query on every disk: what QEMU answered, and the sense data of what
# it rejected, as the kernel returned them (fixed format; resid 0 on AHCI and
# virtio, the whole length on the SAS HBA). QEMU's scsi-hd and libata reject
# LOG SENSE (invalid operation code 20/00); the ATA commands that QEMU's IDE
# disk does not know end in ABORTED COMMAND with the ATA error register's ABRT
# and the registers of the command.
opcode="70 00 05 00 00 00 00 0a 00 00 00 00 20 00 00 00 00 00"
field="70 00 05 00 00 00 00 0a 00 00 00 00 24 00 00 00 00 00"
ata_field="70 00 05 00 00 00 00 12 00 00 00 00 24 00 00 c0 00 02 00 00 00 00 00 00 00 00"
aborted="70 00 0b 00 00 00 00 0a 04 41 00 01 00 00 00 00"
while IFS='|' read -r disks query result sense; do
    [ -n "$disks" ] || continue
    for disk in $disks; do
        case $disk in
        sata) index=0 ;;
        scsi) index=1 ;;
        sas) index=2 ;;
        esac
        entry=".controllers[$index].build.drives[0].queries.$query"
        expect "$entry.result" "$result" "$query on the $disk disk"
        if [ -n "$sense" ]; then
            expect_line "$entry" "Sense data: $sense"
        else
            expect "[$entry.log[] | select(contains(\"sgiob\"))] | length" 0 "failure lines of $query on the $disk disk"
        fi
    done
done <<EOF
sata|ata.get_ata_identify_device_info|0|
scsi sas|ata.get_ata_identify_device_info|-7|$opcode
sata|ata.get_sata_DiskRev|"2.5+    "|
scsi sas|ata.get_sata_DiskRev|null|$opcode
sata|ata.get_sata_health|-9|$aborted 00 03
scsi sas|ata.get_sata_health|-7|$opcode
sata|ata.get_sata_statlog|-9|$aborted 80 04
sata|ata.get_sata_ssdlog|-9|$aborted 80 04
sata|ata.get_sata_temp|-9|$aborted 80 04
sata|ata.get_sata_ssd_wear|-9|$aborted 80 04
sata|ata.get_sata_pwron|-9|$aborted 80 04
scsi sas|ata.get_sata_statlog|-7|$opcode
scsi sas|ata.get_sata_ssdlog|-7|$opcode
scsi sas|ata.get_sata_temp|-7|$opcode
scsi sas|ata.get_sata_ssd_wear|-7|$opcode
scsi sas|ata.get_sata_pwron|-7|$opcode
sata|ata.get_sata_sct_stat|null|$aborted 00 0e
scsi sas|ata.get_sata_sct_stat|null|$opcode
sata|scsi.get_disk_capacity|196607|
scsi|scsi.get_disk_capacity|131071|
sas|scsi.get_disk_capacity|163839|
sata scsi sas|scsi.get_defect_data_size|0|$opcode
sata|scsi.get_unit_sn_from_device_vpd_pg80|"TYXSATA0001         "|
scsi|scsi.get_unit_sn_from_device_vpd_pg80|"TYXSCSI0002"|
sas|scsi.get_unit_sn_from_device_vpd_pg80|"TYXSAS0003"|
sata scsi sas|scsi.get_unit_sn_from_device_inquiry|""|
sata scsi sas|scsi.get_scsi_disk_medium_rotation_rate|0|
sata scsi sas|scsi.is_unit_ssd|0|
sata|scsi.get_scsi_transport_protocol|-7|$ata_field
scsi sas|scsi.get_scsi_transport_protocol|-7|$field
sata|scsi.get_unit_speed|-7|$ata_field
scsi sas|scsi.get_unit_speed|5400|
sata|scsi.is_unit_smart|-7|$ata_field
scsi sas|scsi.is_unit_smart|-7|$field
sata scsi sas|scsi.get_unit_temp|-7|$opcode
sata scsi sas|scsi.get_sas_health|-7|$opcode
sata scsi sas|scsi.get_sas_temp|null|$opcode
sata scsi sas|scsi.get_sas_ssd_wear|-7|$opcode
sata scsi sas|scsi.get_sas_pwron|-7|$opcode
sata|sysfs.get_unit_sn_from_sysfs_vpd_pg80|"TYXSATA0001         "|
scsi|sysfs.get_unit_sn_from_sysfs_vpd_pg80|"TYXSCSI0002"|
sas|sysfs.get_unit_sn_from_sysfs_vpd_pg80|"TYXSAS0003"|
sata|sysfs.get_unit_sn_from_sysfs_inquiry|""|
scsi sas|sysfs.get_unit_sn_from_sysfs_inquiry|null|
sata|sysfs.get_BlockSize|196608|
scsi|sysfs.get_BlockSize|131072|
sas|sysfs.get_BlockSize|163840|
sata|sysfs.get_ScsiGeneric|"sg0"|
scsi|sysfs.get_ScsiGeneric|"sg1"|
sas|sysfs.get_ScsiGeneric|"sg2"|
sata scsi sas|sysfs.get_DiskType|0|
sata scsi sas|sysfs.is_direct_access_block_device|true|
sata|sysfs.get_DiskVendor|"ATA     "|
scsi|sysfs.get_DiskVendor|"TYXSCSI "|
sas|sysfs.get_DiskVendor|"TYXSAS  "|
sata|sysfs.get_DiskModel|"TYX VIRTUAL SATA"|
scsi|sysfs.get_DiskModel|"VIRTUAL SCSI    "|
sas|sysfs.get_DiskModel|"VIRTUAL SAS     "|
sata scsi sas|sysfs.get_sas_DiskRev|"2.5+"|
sata scsi sas|sysfs.get_DiskState|"running"|
sata|sysfs.get_durableName_from_block_vpd_pg83|"54595853415441303030312020202020"|
scsi|sysfs.get_durableName_from_block_vpd_pg83|""|
sas|sysfs.get_durableName_from_block_vpd_pg83|"54595853415330303033010300085000"|
EOF

# What the answered queries hold. QEMU's standard INQUIRY gives an additional
# length of what was asked less 5 (247), not of what it holds (31); libata's
# is 91. Its first VPD 83h designator is the serial number, so the durable
# name above runs on into the next designator (the SAS disk's WWN).
expect "[.controllers[].build.drives[0].queries.scsi.get_identify_info | [.vendor, .product, .revision, .type, (.result | length / 2)]]" \
    '[["ATA","TYX VIRTUAL SATA","2.5+",0,95],["TYXSCSI","VIRTUAL SCSI","2.5+",0,251],["TYXSAS","VIRTUAL SAS","2.5+",0,251]]' \
    "standard INQUIRY data"
expect '.controllers[0].build.drives[0].queries.ata.get_ata_identify_device_info | [.length, .word76, .word80, .word217]' \
    '[512,256,240,0]' "IDENTIFY DEVICE words"
expect_line '.controllers[1].build.drives[0].queries.scsi.get_unit_speed' "Speed Response: 18 00"

# The virtio disk deleted through its delete attribute, then its host
# rescanned: the kernel leaves the times of the class directories as they
# were, so only the entry names show the poll each change. The first poll
# only recorded; one without a change after the queries reports nothing.
change="Detected change in SCSI hosts/devices."
expect '[.hotplug | .settled, .deleted, .rescanned | [.written, .present]]' '[[null,true],[0,false],[0,true]]' \
    "the disk deleted and back"
expect_no_line .poll "$change"
expect_no_line .hotplug.settled "$change"
expect_line .hotplug.deleted "$change"
expect_line .hotplug.rescanned "$change"

# The shutdown removes every controller.
for pci in 0000:00:02.0 0000:00:03.0 0000:00:04.0; do
    expect_line .shutdown "Controller @ [$pci] removal processing started."
done
e2e_pass
