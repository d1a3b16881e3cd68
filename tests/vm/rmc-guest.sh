# The guest of rmc.sh (busybox sh, sourced by /init).
. /etc/vm/daemon-guest.sh

# The first push and the push the doorbell asks for (the first poll comes a
# minute after the start), then the stop.
daemon_pushes() {
    vm_wait_line "$TYX_LOG" "$TYX_READY" 60 &&
        vm_wait_line "$TYX_LOG" "Command to be executed on RMC : WriteInventory" 180 2
    daemon_finish "$1"
}

vm_main() {
    # No IPMI module loaded: the daemon's own modprobe and mknod bring the device.
    daemon_start
    vm_wait_device 10
    daemon_pushes fallback
    vm_show /proc/modules

    # Our client, through the device the daemon's fallback made.
    echo '{"Client":"through the real driver"}' >/tmp/payload
    vm_start sh -c 'tyx-ipmi-client exchange 0x06 0x01 && tyx-ipmi-client transfer MPEventGen /tmp/payload'
    vm_wait_line /tmp/program.out "delivered" 30
    vm_stop 5
    vm_show /tmp/program.out

    # The modules loaded before the start, as on a host whose driver is up.
    daemon_start
    daemon_pushes loaded
    vm_show /sim/calls.log
}
