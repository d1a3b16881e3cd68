#!/usr/bin/env bash
# The storage inventory on the main road: the daemon loads the simulated
# MegaRAID management library by its bare name from its library path, and
# the first inventory it pushes holds the default scenario's two
# controllers, twelve drives and three volumes, with locations from the
# location stand-in and part numbers from the catalogues, and no
# enclosures. The stop ends with 435 and exit status 0 while the library's
# event thread still runs.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 200
e2e_config EnableResources '["HostOSInfo","StorageControllers"]'

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"
host_wait_line "$HOST_LOG" "$HOST_READY_LINE" 60 || e2e_fail "not ready"
e2e_wait_command WriteInventory 1 90 || e2e_fail "no inventory push"
inventory=$E2E_FILE

assert_json "$inventory" '.HostDataCollection | keys == ["Drives", "Oem", "StorageControllers", "Volumes"]'
assert_json "$inventory" '.HostDataCollection.StorageControllers | length == 2
    and (map(.SerialNumber) == ["SV81A00001", "SV81B00002"])
    and (map(.FirmwareVersion) == ["4.680.00-8527", "4.720.00-8218"])
    and (map(.Model) == ["Broadcom / LSI MegaRAID SAS 9361-4i Controller", "Broadcom / LSI MegaRAID SAS-3 3108 [Invader]"])
    and (map(.PartNumber) == ["TYX-PN-H002", ""])
    and (map(.Protocol) == ["SAS/SATA", "SAS/SATA"])
    and (map(.Oem.Description) == ["PCI 0000:18:00.0 r001u01p3i01", "PCI 0000:86:00.0 r001u01p4i01"])
    and all(.[]; (.Oem.PhysicalLocation | test("^[0-9A-F]{16}$")) and .Oem.PhysicalLocation != "FFFFFFFFFFFFFFFF")
    and all(.[]; .Status == {"State": "Running", "Health": "OK"})'
assert_json "$inventory" '.HostDataCollection.Drives | length == 12
    and (map(.Oem.Slot) | sort == ["1", "1", "2", "2", "3", "3", "4", "4", "5", "6", "7", "8"])
    and all(.[]; (.Oem.PhysicalLocation | test("^[0-9A-F]{16}$")) and .Oem.PhysicalLocation != "FFFFFFFFFFFFFFFF")
    and (map(.Oem.PhysicalLocation) | unique | length == 12)
    and all(.[]; .PartNumber | startswith("TYX-PN-D"))
    and (map(select(.MediaType == "SSD")) | length == 2)
    and all(.[]; .Status == {"State": "Online", "Health": "OK"})
    and (.[0] | .SerialNumber == "WFK0A001" and .Model == "TYXD004HA0" and .PartNumber == "TYX-PN-D004"
        and .CapacityBytes == 1200243695616 and .Protocol == "SAS" and .Revision == "N004")'
assert_json "$inventory" '.HostDataCollection.Volumes | length == 3
    and (map(.VolumeType) == ["RAID5", "RAID1", "RAID10"])
    and (map(.Drives | length) == [4, 2, 4])
    and .[0].Drives == ["WFK0A001", "WFK0A002", "WFK0A003", "WFK0A004"]
    and .[0].DurableName == "600605b00a1b2c3d4e5f000000000001"
    and all(.[]; .Status == {"State": "Optimal", "Health": "OK"})'
assert_contains "$HOST_LOG" "AEN Registration successful for [2] LSI MR controllers."

host_signal TERM
host_wait_event 435 60 || e2e_fail "no 435"
host_wait_exit 60 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 0 "exit status"
assert_in_order "$HOST_LOG" "Unregistering AEN for all LSI MegaRAID controllers." "TYX Exiting Gracefully!"
e2e_pass
