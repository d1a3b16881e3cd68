#!/usr/bin/env bash
# The unchanged daemon in a virtual machine whose BMC is QEMU's own
# simulator, which answers every OEM request with completion code 0xC1 and
# no data: the transfers fail, and the daemon still stops cleanly.
source "$(dirname "$0")/driver.sh"

vm_begin --time-limit 300
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$TYX_E2E_WORK/extra/etc/vm"
cp "$here/daemon-guest.sh" "$TYX_E2E_WORK/extra/etc/vm/"
vm_image "$here/builtin-bmc-guest.sh" --tree "$TYX_E2E_WORK/extra" \
    --program "$TYX_BUILD_DIR/bin/tyxExecutive" --library "$TYX_LOC_DIR/brin/libbrinloc.so"
vm_boot_guest builtin 260
vm_finish 260

assert_equal "$(vm_statuses)" 0 "the daemon's exit status"
log=$(vm_file /tmp/builtin/tyx.log)
assert_in_order "$log" "Reply with completion code 0xc1" "Error occurred while executing RMC_CLI_Exec" \
    "TYX ready. Waiting for a SIGTERM or SIGINT" "Error occurred while executing RMC_CLI_Exec" \
    "Sending order to various modules to terminate. (Signal: 15" "TYX Exiting Gracefully!" \
    "TYXExecutive received shutdown notification. Stopping..." "Error occurred while executing RMC_CLI_Exec"
e2e_pass
