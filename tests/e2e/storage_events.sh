#!/usr/bin/env bash
# MegaRAID events on the main road: after the first push the run's scenario
# of the simulated management library is edited so that one drive fails;
# the library reports the state change from its own thread, the daemon
# raises 538 for that drive (its payload and bay location), a later push
# shows the drive failed, and restoring it gives 540; each once. SIGTERM
# with the subscription live ends with 435 and exit status 0.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 280
e2e_config EnableResources '["HostOSInfo","StorageControllers"]'
e2e_config CacheRefreshInSeconds '{"StorageControllers":"20"}'
scenario=$E2E_RUN/sim/fixtures/storelib/scenario
E2E_SHOW=("$scenario")
serial=WFK0A004
drive_is() {
    jq -e --arg serial "$serial" --arg state "$2" \
        '.HostDataCollection.Drives[] | select(.SerialNumber == $serial) | .Status.State == $state' "$1" >/dev/null
}
set_drive_state() {
    # Replaced whole (sed -i), so the library never reads a half-written file.
    sed -i "s/^\(pd ctrl=0 dev=11 .*\)state=$1\$/\1state=$2/" "$scenario"
    grep -q "^pd ctrl=0 dev=11 .*state=$2\$" "$scenario" || e2e_fail "drive line not edited"
}

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"
host_wait_line "$HOST_LOG" "$HOST_READY_LINE" 60 || e2e_fail "not ready"
e2e_wait_command WriteInventory 1 90
first=$E2E_FILE
drive_is "$first" Online || e2e_fail "$serial not online in the first push"
location=$(jq -r --arg serial "$serial" \
    '.HostDataCollection.Drives[] | select(.SerialNumber == $serial) | .Oem.PhysicalLocation' "$first")
data=$(jq -c --arg serial "$serial" \
    '.HostDataCollection.Drives[] | select(.SerialNumber == $serial) | del(.Status)' "$first")
[[ $location =~ ^[0-9A-F]{16}$ && $location != FFFFFFFFFFFFFFFF ]] || e2e_fail "no bay location: $location"

set_drive_state 0x18 0x11
host_wait_event 538 60 || e2e_fail "no event 538"
assert_json "$HOST_FILE" '.ID == 538 and .Source == "TYX" and .PhysicalLocation == "'"$location"'"
    and .VariableData.Type == "Drive" and .VariableData.Data == '"$data"'
    and .VariableData.EventInfo == "[Msg # 0x0072] State change on PD 0b(s4) from 0x18 to 0x11. Please refer to MegaRAID Software User Guide for further details."'
assert_contains "$HOST_LOG" "STOR_MR: TYX has realized that PD status has been changed New status: 17"

# A failure by state change asks for no push: a timed one after the next
# timed rebuild shows it.
pushes=$(awk '$2 == "WriteInventory"' "$HOST_RMC_OUT/commands.log" | wc -l)
for ((k = pushes + 1; ; k++)); do
    [ "$k" -le $((pushes + 3)) ] || e2e_fail "no push shows $serial failed"
    e2e_wait_command WriteInventory "$k" 100
    drive_is "$E2E_FILE" Failed && break
done
assert_json "$E2E_FILE" '.HostDataCollection.Drives[] | select(.SerialNumber == "'"$serial"'")
    | .Status == {"State": "Failed", "Health": "Critical"}'
assert_json "$E2E_FILE" '[.HostDataCollection.Drives[] | select(.Status.State != "Online")] | length == 1'

set_drive_state 0x11 0x18
host_wait_event 540 60 || e2e_fail "no event 540"
assert_json "$HOST_FILE" '.ID == 540 and .PhysicalLocation == "'"$location"'" and .VariableData.EventInfo == ""
    and .VariableData.Data.SerialNumber == "'"$serial"'"'

host_signal TERM
host_wait_event 435 60 || e2e_fail "no event 435"
host_wait_exit 60 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 0 "exit status"
assert_in_order "$HOST_LOG" "Unregistering AEN for all LSI MegaRAID controllers." "TYX Exiting Gracefully!"

# Each change once.
ids=$(while read -r n name _; do
    [ "$name" = MPEventGen ] && jq -r .ID "$HOST_RMC_OUT/$n-$name"
done <"$HOST_RMC_OUT/commands.log" | paste -sd ' ')
assert_equal "$ids" "434 538 540 435" "events received"
host_stop_rmc
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
e2e_pass
