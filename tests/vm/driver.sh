# shellcheck shell=bash
# Driver of the vm tests: a guest under QEMU with the kernel's own IPMI
# driver, the simulated host's files and the simulated RMC as its BMC.
# Sourced by each scenario script, which CTest runs with TYX_BUILD_DIR and
# TYX_E2E_WORK set; builds on the e2e driver (its run directory, RMC session
# and assertions). See sim/README.md.
#
#   vm_begin [--time-limit S]   e2e_begin without namespaces; skips (77) when this
#                               machine cannot boot a guest
#   vm_start_rmc                the simulated RMC, with its ipmi-bmc-extern socket
#   vm_image GUEST_SH [make-guest-image options...]
#                               the guest's image from the run directory's files and
#                               GUEST_SH (its vm_main); in VM_IMAGE
#   vm_begin_disks [--time-limit S]
#                               vm_begin, and skips when the disk guest cannot be made
#   vm_boot_guest extern|builtin|none [SECONDS] [--disks]
#                               boots it (BMC: the simulated RMC, QEMU's own, or none;
#                               --disks: the storage controllers and their disks); the
#                               boot is killed after SECONDS (300)
#   vm_finish SECONDS           waits for the power-off and splits the console
#   vm_file PATH                prints the path of the copy of a file the guest showed
#   vm_statuses                 the exit statuses the guest marked, one a line
#   vm_mark_time TEXT           the guest's uptime at its first mark holding TEXT
#   vm_packet_ms                milliseconds per RMC CLI packet, from the RMC's trace
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/driver.sh"
source "$HOST_SOURCE/sim/vm/vm.sh"

VM_IMAGE=""
VM_BOOTED_AT=""

vm_begin() {
    local missing
    missing=$(vm_missing)
    [ -z "$missing" ] || e2e_skip "this machine cannot boot the guest; missing: $(echo "$missing" | paste -sd ';')"
    e2e_begin --no-namespace "$@"
    VM_BMC_SOCKET=$HOST_SOCKET_DIR/bmc.sock
    E2E_ON_END=vm_stop_qemu
    E2E_SHOW+=("$TYX_E2E_WORK/guest/console.txt" "$TYX_E2E_WORK/guest/qemu.out")
}

vm_begin_disks() {
    local missing
    missing=$(vm_missing)
    [ -n "$missing" ] || missing=$(vm_missing_disks)
    [ -z "$missing" ] || e2e_skip "this machine cannot boot the disk guest; missing: $(echo "$missing" | paste -sd ';')"
    vm_begin "$@"
}

vm_start_rmc() {
    host_start_rmc --extern-socket "$VM_BMC_SOCKET"
}

vm_image() {
    local guest_sh=$1
    shift
    local tree=$TYX_E2E_WORK/tree
    rm -rf "$tree"
    vm_guest_tree "$E2E_RUN" "$tree"
    mkdir -p "$tree/etc/vm"
    cp "$guest_sh" "$tree/etc/vm/guest.sh"
    VM_IMAGE=$TYX_E2E_WORK/guest.cpio.gz
    "$HOST_SOURCE/sim/vm/make-guest-image" "$VM_IMAGE" --kernel "$(vm_kernel)" --tree "$tree" "$@" \
        || e2e_fail "cannot build the guest's image"
}

vm_boot_guest() {
    local bmc=(--bmc "$1")
    [ "$1" = extern ] && bmc=(--bmc extern "$VM_BMC_SOCKET")
    VM_BOOTED_AT=$(host_now)
    vm_boot "$VM_IMAGE" "$TYX_E2E_WORK/guest" "${2:-300}" "${bmc[@]}" "${@:3}" || e2e_fail "cannot start QEMU"
}

vm_finish() {
    local status=0
    vm_wait_poweroff "$1" || status=1
    [ -f "$TYX_E2E_WORK/guest/console.log" ] && vm_sections "$TYX_E2E_WORK/guest"
    [ "$status" -eq 0 ] || e2e_fail "the guest did not finish"
    local ms=$(($(host_now) - VM_BOOTED_AT))
    printf 'vm: the boot took %d.%d s\n' $((ms / 1000)) $((ms % 1000 / 100))
}

vm_file() {
    echo "$TYX_E2E_WORK/guest/files/${1#/}"
}

vm_statuses() {
    sed -n 's/^@@vm status //p' "$TYX_E2E_WORK/guest/console.txt"
}

vm_mark_time() {
    awk -v text="$1" '/^@@vm mark / && index($0, text) { print $3; exit }' "$TYX_E2E_WORK/guest/console.txt"
}

vm_packet_ms() {
    # Between the first and the last packet of the longest transfer in the trace.
    awk '/cmd=0x80 len=60 transfer=/ {
            match($0, /packet=[0-9]+\/[0-9]+/); split(substr($0, RSTART + 7, RLENGTH - 7), p, "/")
            if (p[1] == 1) { start = $1; }
            if (p[1] == p[2] && p[2] > 1 && p[2] > best) { best = p[2]; span = $1 - start }
         }
         END { if (best) printf "%.1f\n", span * 1000 / (best - 1) }' "$HOST_RMC_OUT/trace.log"
}
