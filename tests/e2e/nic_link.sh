#!/usr/bin/env bash
# The Ethernet manager beside the host manager: the first push lists every
# adapter of the NIC list; when vmnic1's link comes up, one event 680 about
# it, and the next push shows it running. Nothing is left in the scratch
# folder once the daemon has stopped.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 170
e2e_config EnableResources '["HostOSInfo","EthernetDevices"]'
e2e_config CacheRefreshInSeconds '{"EthernetDevices":"20"}'
tmp=$E2E_RUN/opt/korvtyx/tmp

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"

e2e_wait_command WriteInventory 1 60
first=$E2E_FILE
[ -f "$tmp/tyx_hwlist.txt" ] || e2e_fail "no hardware list while the manager runs"
assert_json "$first" '.HostDataCollection | keys == ["EthernetDevices", "Oem"]'
assert_json "$first" '[.HostDataCollection.EthernetDevices[].Oem.DeviceName] == ["vmnic0", "vmnic1", "vmnic2", "vmnic3", "vusb0"]'
assert_json "$first" '.HostDataCollection.EthernetDevices[0] == {
    "FirmwareVersion": "3.60 0x800016d8 1.2829.0", "MACAddress": "3c:a8:2a:10:00:01",
    "Model": "KORV Ethernet 10Gb 2-port 278T Adapter",
    "Oem": {"Description": "PCI 0000:3b:00.0 r001u01p0i00", "DeviceName": "vmnic0", "PhysicalLocation": "003B010100000002"},
    "PartNumber": "503194-001", "SerialNumber": "", "SpeedMbps": 10000, "Status": {"Health": "OK", "State": "Running"}}'
assert_json "$first" '.HostDataCollection.EthernetDevices[1] | .Status == {"Health": "Unknown", "State": "Down"}
    and .SpeedMbps == 0 and .Oem.PhysicalLocation == "FFFFFFFFFFFFFFFF" and .Oem.Description == "PCI 0000:3b:00.1 "'
assert_json "$first" '.HostDataCollection.EthernetDevices[2] | .Model == "KORV Ethernet 25Gb 2-port 726SFP28 Adapter"
    and .PartNumber == "503162-001" and .FirmwareVersion == "14.32.1010"
    and .Oem.Description == "PCI 0000:5d:00.0 r001u01p1i01" and (.Oem.PhysicalLocation | test("^[0-9A-F]{16}$"))
    and .Oem.PhysicalLocation != "FFFFFFFFFFFFFFFF"'
assert_json "$first" '.HostDataCollection.EthernetDevices[4] | .Model == "" and .PartNumber == ""
    and .Oem == {"Description": "PCI Pseudo ", "DeviceName": "vusb0", "PhysicalLocation": "FFFFFFFFFFFFFFFF"}
    and .SpeedMbps == 100 and .Status == {"Health": "OK", "State": "Running"}'
# The USB adapter's "Pseudo" is no PCI address: never put into a command.
assert_lacks "$E2E_RUN/sim/calls.log" "Pseudo"

host_nic_link vmnic1 Up 10000 || e2e_fail "cannot bring vmnic1 up in the fixtures"
host_wait_event 680 45 || e2e_fail "no event 680"
assert_json "$HOST_FILE" '.ID == 680 and .Source == "TYX" and .PhysicalLocation == "FFFFFFFFFFFFFFFF"
    and .VariableData == {"Data": {
        "FirmwareVersion": "3.60 0x800016d8 1.2829.0", "MACAddress": "3c:a8:2a:10:00:02",
        "Model": "KORV Ethernet 10Gb 2-port 278T Adapter",
        "Oem": {"Description": "PCI 0000:3b:00.1 ", "DeviceName": "vmnic1", "PhysicalLocation": "FFFFFFFFFFFFFFFF"},
        "PartNumber": "503194-001", "SerialNumber": "", "SpeedMbps": 10000},
      "EventInfo": "", "Type": "EthernetDevice"}'

# The push a minute after the first shows vmnic1 running; by then the
# manager has rebuilt again and raised nothing more.
e2e_wait_command WriteInventory 2 75
assert_json "$E2E_FILE" '.HostDataCollection.EthernetDevices[1] | .Status == {"Health": "OK", "State": "Running"}
    and .SpeedMbps == 10000'

host_signal TERM
host_wait_event 435 30 || e2e_fail "no event 435"
host_wait_exit 30 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 0 "exit status"
assert_equal "$(e2e_commands)" "MPEventGen WriteInventory MPEventGen WriteInventory MPEventGen" "commands received"
assert_in_order "$HOST_LOG" "NIC_RM: Building NIC Cache" "NIC_RM: Resource manager stop called." \
    "NIC_RM: Signalled for stop."
left=$(cd "$tmp" && echo tyx_*)
assert_equal "$left" "tyx_*" "the Ethernet manager's files left in /opt/korvtyx/tmp"
host_stop_rmc
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
e2e_pass
