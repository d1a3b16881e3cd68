#!/usr/bin/env bash
# MegaRAID drive events in a burst: controller 0 of the run's scenario gets
# a second enclosure whose bays are numbered like the first one's; after the
# first push both of its drives are pulled at once, and the library reports
# the two removals one after the other. Each pulled drive gets one 538, and
# the first enclosure's drives in the same bays none; when one of those
# fails later, it gets its own 538.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 200
e2e_config EnableResources '["HostOSInfo","StorageControllers"]'
scenario=$E2E_RUN/sim/fixtures/storelib/scenario
E2E_SHOW=("$scenario")
cat >>"$scenario" <<'EOF'
enclosure ctrl=0 dev=253 model=SEPBackplane serial=SEP0B
pd ctrl=0 dev=30 slot=1 model=TYXD004HA0 revision=N004 serial=WFK0B001 protocol=2 blocksize=512 blocks=2344225968 state=0x18
pd ctrl=0 dev=31 slot=2 model=TYXD004HA0 revision=N004 serial=WFK0B002 protocol=2 blocksize=512 blocks=2344225968 state=0x18
EOF

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"
host_wait_line "$HOST_LOG" "$HOST_READY_LINE" 60 || e2e_fail "not ready"
e2e_wait_command WriteInventory 1 90
assert_json "$E2E_FILE" '[.HostDataCollection.Drives[].SerialNumber] | contains(["WFK0B001", "WFK0B002"])'

# Replaced whole (sed -i), so the library never reads a half-written file.
sed -i '/^pd ctrl=0 dev=3[01] /d' "$scenario"
e2e_wait_command MPEventGen 3 60
sed -i 's/^\(pd ctrl=0 dev=9 .*\)state=0x18$/\1state=0x11/' "$scenario"
grep -q '^pd ctrl=0 dev=9 .*state=0x11$' "$scenario" || e2e_fail "drive line not edited"
e2e_wait_command MPEventGen 4 60

host_signal TERM
host_wait_event 435 60 || e2e_fail "no event 435"
host_wait_exit 60 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 0 "exit status"

# The events as the RMC received them: id and the drive named.
events=$(while read -r n name _; do
    [ "$name" = MPEventGen ] && jq -r '[.ID, (.VariableData.Data.SerialNumber // "-")] | join(":")' \
        "$HOST_RMC_OUT/$n-$name"
done <"$HOST_RMC_OUT/commands.log" | paste -sd ' ')
assert_equal "$events" "434:- 538:WFK0B001 538:WFK0B002 538:WFK0A002 435:-" "events received"
host_stop_rmc
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
e2e_pass
