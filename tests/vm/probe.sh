#!/usr/bin/env bash
# The kernel's IPMI driver in a guest against the simulated RMC, with a small
# client of our own: Get Device ID, an RMC CLI transfer and a doorbell poll
# through /dev/ipmi0, the same ioctls and poll the daemon uses.
source "$(dirname "$0")/driver.sh"

vm_begin --time-limit 240
echo "doorbell please WriteInventory" >"$E2E_RUN/rmc/script"
vm_start_rmc || e2e_fail "RMC"
vm_image "$(dirname "$0")/probe-guest.sh" --program "$TYX_BUILD_DIR/bin/tyx-ipmi-client"
vm_boot_guest extern 200
vm_finish 200

assert_equal "$(vm_statuses)" 0 "the client's exit status"
out=$(vm_file /tmp/program.out)
assert_in_order "$out" "cc=0x00 len=16 data=200101000200000000545900000000" "delivered packets=8 status=0x00" \
    "cc=0x00 len=23 data=706c65617365205772697465496e76656e746f727900" "cc=0xc1 len=1" "probe finished"
assert_equal "$(<"$HOST_RMC_OUT/0001-WriteInventory")" "$(<"$(vm_file /tmp/payload)")" "payload received"
# The driver's own probe of the BMC, before the client.
assert_in_order "$HOST_RMC_OUT/trace.log" "ipmi-bmc-extern: control version 1" "netfn=0x06 cmd=0x01 len=0 -> cc=0x00" \
    "netfn=0x06 cmd=0x2f len=0 -> cc=0xc1" "transfer=WriteInventory packet=8/8"
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"
echo "vm: $(vm_packet_ms) ms per RMC CLI packet"
host_stop_rmc
e2e_pass
