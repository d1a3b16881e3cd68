#!/usr/bin/env bash
# The storage manager on a host without storage controllers (the simulated
# management library reports none): it runs its worker, is ready after its
# first rebuild, adds no storage section to the inventory, and at SIGTERM
# stops through its handshake before the daemon ends with 435.
source "$(dirname "$0")/driver.sh"

e2e_begin --time-limit 120
e2e_config EnableResources '["HostOSInfo","StorageControllers"]'
: >"$E2E_RUN/sim/fixtures/storelib/scenario"

host_start_rmc || e2e_fail "RMC"
host_start "$TYX_BUILD_DIR/bin/tyxExecutive" || e2e_fail "start"
host_wait_line "$HOST_LOG" "$HOST_READY_LINE" 20 || e2e_fail "not ready"
host_wait_line "$HOST_LOG" "SAS_RM: Building storage cache." 10 || e2e_fail "no storage rebuild"

# The host manager is ready after its 20 s boot logic; storage at once.
e2e_wait_command WriteInventory 1 45
assert_json "$E2E_FILE" '(.HostDataCollection | keys == ["Oem"])'
assert_contains "$HOST_LOG" "SAS RM cache status 1"
assert_in_order "$HOST_LOG" "SAS_RM: Entered init" "SAS_RM: SAS refresh interval: 60" \
    "SAS_RM: SAS poll interval: 10" "SAS_RM: Building storage cache."

host_signal TERM
host_wait_event 435 30 || e2e_fail "no event 435"
host_wait_exit 30 || e2e_fail "no exit"
assert_equal "$HOST_STATUS" 0 "exit status"
assert_in_order "$HOST_LOG" "stopping all the RM" "SAS_RM: Resource manager stop called." \
    "SAS_RM: Resource manager stop in progress." "SAS_RM: Resource manager stopped." \
    "TYX Exiting Gracefully!" '"ID":435'
assert_lacks "$HOST_LOG" "[ERROR]"
assert_json "$HOST_FILE" '.ID == 435'
host_stop_rmc
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
e2e_pass
