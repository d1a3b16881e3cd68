#!/usr/bin/env bash
# The unchanged daemon in a virtual machine, through the kernel's own IPMI
# driver, with the simulated RMC as the machine's BMC. Two runs in one boot:
# first with no IPMI module loaded (the daemon's modprobe and mknod fallback
# must bring /dev/ipmi0 within its first 3-second wait), then with the
# modules loaded; each run starts, makes its first push and the push the
# doorbell asks for, and stops on SIGTERM. Between the runs, our client.
source "$(dirname "$0")/driver.sh"

vm_begin --time-limit 420
# Only the first push and the doorbell's: no periodic push within the run.
e2e_config PushInventoryFrequencyInMinutes '"60"'
echo "doorbell WriteInventory" >"$E2E_RUN/rmc/script"
vm_start_rmc || e2e_fail "RMC"
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$TYX_E2E_WORK/extra/etc/vm"
cp "$here/daemon-guest.sh" "$TYX_E2E_WORK/extra/etc/vm/"
vm_image "$here/rmc-guest.sh" --tree "$TYX_E2E_WORK/extra" \
    --program "$TYX_BUILD_DIR/bin/tyxExecutive" --program "$TYX_BUILD_DIR/bin/tyx-ipmi-client" \
    --library "$TYX_LOC_DIR/brin/libbrinloc.so"
vm_boot_guest extern 380
vm_finish 380

assert_equal "$(vm_statuses | paste -sd ' ')" "0 0 0" "exit statuses of the daemon, the client, the daemon"
started=$(vm_mark_time "start /usr/bin/tyxExecutive")
device=$(vm_mark_time "device /dev/ipmi0")
awk -v a="$started" -v b="$device" 'BEGIN { exit !(b - a < 3) }' \
    || e2e_fail "/dev/ipmi0 came $started s -> $device s after the start, past the daemon's first 3-second wait"
for module in ipmi_msghandler ipmi_si ipmi_devintf; do
    grep -q "^$module " "$(vm_file /proc/modules)" || e2e_fail "the fallback did not load $module"
done
assert_contains "$(vm_file /tmp/program.out)" "cc=0x00 len=16 data=2001010002"
assert_contains "$(vm_file /tmp/program.out)" "delivered packets=2 status=0x00"

# What the RMC received, in order: each run's 434, first push, doorbell
# push and 435; the client's command between the runs.
summary=$TYX_E2E_WORK/received.txt
while read -r n name _; do
    file=$HOST_RMC_OUT/$n-$name
    jq -e . "$file" >/dev/null 2>&1 || e2e_fail "$file is no whole JSON document: $(head -c 300 "$file")"
    case $name in
    MPEventGen) echo "$name $(jq -r '.ID // .Client' "$file")" ;;
    *) echo "$name" ;;
    esac
done <"$HOST_RMC_OUT/commands.log" >"$summary"
assert_equal "$(paste -sd ' ' "$summary")" \
    "MPEventGen 434 WriteInventory WriteInventory MPEventGen 435 MPEventGen through the real driver MPEventGen 434 WriteInventory WriteInventory MPEventGen 435" \
    "commands received"
assert_json "$HOST_RMC_OUT/0001-MPEventGen" '.HostName == "tyx-vm"'
assert_in_order "$HOST_RMC_OUT/trace.log" 'doorbell="WriteInventory"' "transfer=WriteInventory packet=1/" \
    'doorbell="WriteInventory"' "transfer=WriteInventory packet=1/"
[ -s "$HOST_RMC_OUT/violations.log" ] && e2e_fail "RMC violations"

for run in fallback loaded; do
    log=$(vm_file "/tmp/$run/tyx.log")
    assert_in_order "$log" "*** Started Tyxel (TYX)" "TYX ready. Waiting for a SIGTERM or SIGINT" \
        "Return buffer from door bell: WriteInventory" "Sending order to various modules to terminate. (Signal: 15" \
        "Stopping tyxIPMIDBService" "Stopping tyxJsonAggr" "stopping all the RM" "TYX Exiting Gracefully!" \
        "TYXExecutive received shutdown notification. Stopping..."
    assert_lacks "$log" "Error occurred while executing RMC_CLI_Exec"
done
echo "vm: $(vm_packet_ms) ms per RMC CLI packet"
host_stop_rmc
e2e_pass
