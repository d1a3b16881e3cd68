#!/usr/bin/env bash
# The Fibre Channel manager on the simulated host, with the stand-in vendor
# libraries of the run's hba.conf: both adapters of the default scenario in
# the first push, then one port taken offline in the run's scenario (385)
# and back online (384), each reported once.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 280
e2e_config EnableResources '["HostOSInfo","FibreChannelDevices"]'
e2e_config CacheRefreshInSeconds '{"FibreChannelDevices":"60"}'
scenario=$E2E_RUN/sim/fixtures/hba/scenario
port=21:00:00:24:ff:5a:7c:10
E2E_SHOW=("$scenario")

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"

e2e_wait_command WriteInventory 1 60
first_push=$E2E_FILE
# ModelDescription is the "Model", the Model's key gives the part number, and
# the slot-2 GeoID of the SMBIOS image describes the first adapter.
assert_json "$first_push" '.HostDataCollection.FibreChannelDevices | length == 2'
# The location stand-in codes the slot's GeoID r001u01p2i01 as the I/O slot
# type 3, its fields 1, 1, 2 and 1, its fill byte A5 and mode 2.
location=000301010201A502
assert_json "$first_push" '.HostDataCollection.FibreChannelDevices[0] == {
    "FirmwareVersion": "8.08.204 (d0d5)",
    "Model": "Halden HF-3210 16Gb 2-port Fibre Channel Host Bus Adapter",
    "Oem": {"Description": "PCI 0000:af:00.0 r001u01p2i01", "PhysicalLocation": "'"$location"'"},
    "PartNumber": "604217-005", "RomVersion": "3.43", "SerialNumber": "HS42A0117",
    "Status": {"Health": "OK", "State": "Online"},
    "WWNN": "20:00:00:24:ff:5a:7c:10", "WWPN": "21:00:00:24:ff:5a:7c:10"}'
# The second function has no slot record of its own: no GeoID, no code.
assert_json "$first_push" '.HostDataCollection.FibreChannelDevices[1] | .WWNN == "20:00:00:24:ff:5a:7c:11"
    and .Oem == {"Description": "PCI 0000:af:00.1 ", "PhysicalLocation": "FFFFFFFFFFFFFFFF"}
    and .Status == {"Health": "Critical", "State": "Linkdown"}'
assert_json "$first_push" '.HostDataCollection | keys == ["FibreChannelDevices", "Oem"]'

# Events pass once the first push has been made.
sed -i "s/port $port online/port $port offline/" "$scenario"
host_wait_event 385 90 || e2e_fail "no event 385"
offline=$HOST_FILE
assert_json "$offline" '.ID == 385 and .Source == "TYX" and .PhysicalLocation == "'"$location"'"'
assert_json "$offline" '.VariableData | keys == ["Data", "EventInfo", "Type"] and .Type == "FibreChannelDevice"
    and .EventInfo == "The Fibre Channel device port has gone offline. Refer to /var/log/messages for further details."'
assert_json "$offline" '.VariableData.Data | has("Status") | not'
assert_json "$offline" '.VariableData.Data == ('"$(jq -c '.HostDataCollection.FibreChannelDevices[0] | del(.Status)' "$first_push")"')'

sed -i "s/port $port offline/port $port online/" "$scenario"
host_wait_event 384 90 || e2e_fail "no event 384"
assert_json "$HOST_FILE" '.ID == 384 and .Source == "TYX" and (.VariableData | has("EventInfo")) and .VariableData.EventInfo == ""
    and .VariableData.Type == "FibreChannelDevice" and .VariableData.Data.WWNN == "20:00:00:24:ff:5a:7c:10"'

host_signal TERM
host_wait_event 435 60 || e2e_fail "no event 435"
host_wait_exit 60 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 0 "exit status"

# Each change once: no second 385, nothing for the link-down port.
ids=$(while read -r n name _; do
    [ "$name" = MPEventGen ] && jq -r .ID "$HOST_RMC_OUT/$n-$name"
done <"$HOST_RMC_OUT/commands.log" | paste -sd ' ')
assert_equal "$ids" "434 385 384 435" "events received"
assert_contains "$HOST_LOG" "FC_RM: Inside waitOnPortState"
assert_lacks "$HOST_LOG" "Could not load FC HBA vendor library"
host_stop_rmc
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
e2e_pass
