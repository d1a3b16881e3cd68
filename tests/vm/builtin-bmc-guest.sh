# The guest of builtin_bmc.sh (busybox sh, sourced by /init).
. /etc/vm/daemon-guest.sh

vm_main() {
    vm_load_modules || return
    daemon_start
    # Event 434 and the first push fail; then the stop.
    vm_wait_line "$TYX_LOG" "$TYX_READY" 60 &&
        vm_wait_line "$TYX_LOG" "Error occurred while executing RMC_CLI_Exec" 120 2
    daemon_finish builtin
}
