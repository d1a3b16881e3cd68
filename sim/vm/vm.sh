# shellcheck shell=bash
# The host's side of the vm test's guest; sourced (bash) by tests/vm/driver.sh.
# See sim/README.md.
#
#   vm_kernel                   prints the kernel image to boot: the newest
#                               /boot/vmlinuz-VERSION with the IPMI modules of VERSION
#   vm_missing                  prints what the host lacks to boot a guest (empty: nothing)
#   vm_guest_tree RUN TREE      the simulated host's files of a prepared run directory,
#                               copied into TREE at the paths the daemon uses
#   vm_missing_disks            prints what the host lacks for the disk guest: the disk
#                               modules of the kernel, QEMU's controller and disk models
#   vm_boot IMAGE DIR SECONDS --bmc extern SOCKET | --bmc builtin | --bmc none [--disks]
#                               starts QEMU in the background (VM_QEMU_PID) with the serial
#                               console in DIR/console.log; it is killed after SECONDS.
#                               --disks: the three storage controllers with a disk each,
#                               on sparse images made in DIR
#   vm_wait_poweroff SECONDS    until QEMU has ended; fails when the guest did not reach
#                               its end mark ("@@vm done")
#   vm_sections DIR             DIR/console.txt (no CRs) and the files the guest showed,
#                               each as DIR/files/PATH
#   vm_stop_qemu                kills QEMU if it still runs

VM_SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
VM_QEMU=qemu-system-x86_64
VM_QEMU_PID=""
VM_DIR=""

# The disk guest's modules (make-guest-image adds what modules.dep lists for
# each). virtio_pci is the transport that
# makes the virtio device appear; modules.dep does not tie it to
# virtio_scsi. ata_piix stays out: the machine's built-in IDE would add two
# hosts.
VM_DISK_MODULES=(sd_mod sg ahci virtio_pci virtio_scsi mptsas)
VM_DISK_DEVICES=(ich9-ahci ide-hd virtio-scsi-pci scsi-hd mptsas1068)

vm_kernel() {
    local image best=""
    while read -r image; do
        [ -d "/lib/modules/${image#/boot/vmlinuz-}/kernel/drivers/char/ipmi" ] && best=$image
    done < <(printf '%s\n' /boot/vmlinuz-* | sort -V)
    [ -n "$best" ] && echo "$best"
}

vm_missing() {
    command -v "$VM_QEMU" >/dev/null || echo "$VM_QEMU (Debian package qemu-system-x86)"
    [ -n "$(vm_kernel)" ] || echo "a kernel with IPMI modules (Debian package linux-image-amd64)"
    if [ ! -x /bin/busybox ] || readelf -l /bin/busybox 2>/dev/null | grep -q INTERP; then
        echo "a static /bin/busybox (Debian package busybox-static)"
    fi
    local tool
    for tool in cpio depmod readelf strip; do
        command -v "$tool" >/dev/null || echo "$tool"
    done
}

vm_guest_tree() {
    local run=$1 tree=$2
    mkdir -p "$tree"/{opt,scratch/log,vmfs/devices/char/mem,bin}
    cp -R "$run/opt/korvtyx" "$tree/opt/korvtyx"
    cp -R "$run/scratch" "$tree/scratch/log/korvtyx"
    [ -f "$run/smbios.bin" ] && cp "$run/smbios.bin" "$tree/vmfs/devices/char/mem/smbios"
    cp -R "$run/sim" "$tree/sim"
    # The guest's own modprobe and mknod run, with its real driver.
    rm -f "$tree/sim/bin/modprobe" "$tree/sim/bin/mknod"
    [ -e "$run/sim/bin/vim-cmd" ] && cp "$run/sim/bin/fake-command" "$tree/bin/vim-cmd"
    return 0
}

vm_missing_disks() {
    local version module device models
    version=$(vm_kernel) && version=${version#/boot/vmlinuz-}
    for module in "${VM_DISK_MODULES[@]}"; do
        grep -q "/${module}\.ko[.a-z]*:" "/lib/modules/$version/modules.dep" 2>/dev/null ||
            echo "the module $module of $version"
    done
    models=$("$VM_QEMU" -nodefaults -machine none -device help 2>/dev/null)
    for device in "${VM_DISK_DEVICES[@]}"; do
        grep -q "name \"$device\"" <<<"$models" || echo "QEMU's device model $device"
    done
}

# The three controllers at fixed PCI functions (00:02.0, 00:03.0, 00:04.0),
# each with one disk of ours: SATA on AHCI, SCSI on virtio, SAS on the LSI
# 1068 (whose disk needs a WWN: with SAS address 0 Linux makes no port, and
# the disk never appears).
vm_disk_arguments() {
    local dir=$1 name size
    for name in sata:96M scsi:64M sas:80M; do
        size=${name#*:}
        name=${name%:*}
        rm -f "$dir/$name.img"
        truncate -s "$size" "$dir/$name.img" || return 1
    done
    printf '%s\n' \
        -device ich9-ahci,id=ahci0,addr=02.0 \
        -drive "if=none,id=sata0,format=raw,file=$dir/sata.img" \
        -device "ide-hd,bus=ahci0.0,drive=sata0,serial=TYXSATA0001,model=TYX VIRTUAL SATA DISK" \
        -device virtio-scsi-pci,id=vscsi0,addr=03.0 \
        -drive "if=none,id=scsi0,format=raw,file=$dir/scsi.img" \
        -device "scsi-hd,bus=vscsi0.0,drive=scsi0,serial=TYXSCSI0002,vendor=TYXSCSI,product=VIRTUAL SCSI" \
        -device mptsas1068,id=sas0,addr=04.0 \
        -drive "if=none,id=sas0,format=raw,file=$dir/sas.img" \
        -device "scsi-hd,bus=sas0.0,drive=sas0,serial=TYXSAS0003,vendor=TYXSAS,product=VIRTUAL SAS,wwn=0x5000c500a1b2c3d4"
}

vm_boot() {
    local image=$1 bmc=() disks=()
    VM_DIR=$2
    local seconds=$3
    shift 3
    case "${1:-} ${2:-}" in
    "--bmc builtin") bmc=(-device ipmi-bmc-sim,id=bmc0 -device isa-ipmi-kcs,bmc=bmc0); shift 2 ;;
    "--bmc none") shift 2 ;;
    --bmc\ extern)
        [ $# -ge 3 ] || return 1
        # reconnect=1: QEMU 7.2 did not survive a BMC that was not listening at its start.
        bmc=(-chardev "socket,id=ipmi0,path=$3,reconnect=1" -device ipmi-bmc-extern,id=bmc0,chardev=ipmi0
            -device isa-ipmi-kcs,bmc=bmc0)
        shift 3
        ;;
    *)
        echo "vm_boot: --bmc extern SOCKET, --bmc builtin or --bmc none" >&2
        return 1
        ;;
    esac
    mkdir -p "$VM_DIR"
    if [ "${1:-}" = --disks ]; then
        mapfile -t disks < <(vm_disk_arguments "$VM_DIR")
        [ "${#disks[@]}" -gt 0 ] || return 1
    fi
    local kernel
    kernel=$(vm_kernel) || return 1
    rm -f "$VM_DIR/console.log"
    # No KVM on these machines: TCG, whose default CPU lacks what -march=native may use.
    timeout --kill-after=10 "$seconds" "$VM_QEMU" -machine pc -accel tcg -cpu max -smp 2 -m 512 \
        -nodefaults -no-user-config -display none -no-reboot \
        -serial "file:$VM_DIR/console.log" \
        -kernel "$kernel" -initrd "$image" -append "console=ttyS0 quiet panic=-1" \
        "${bmc[@]}" "${disks[@]}" \
        </dev/null >"$VM_DIR/qemu.out" 2>&1 &
    VM_QEMU_PID=$!
}

vm_wait_poweroff() {
    local deadline=$(($(date +%s) + $1)) status=0
    while kill -0 "$VM_QEMU_PID" 2>/dev/null; do
        if [ "$(date +%s)" -gt "$deadline" ]; then
            echo "the guest did not power off within $1 s" >&2
            vm_stop_qemu
            return 1
        fi
        sleep 0.2
    done
    wait "$VM_QEMU_PID" || status=$?
    VM_QEMU_PID=""
    if [ "$status" -ne 0 ]; then
        echo "QEMU ended with status $status:" >&2
        cat "$VM_DIR/qemu.out" >&2
        return 1
    fi
    if ! tr -d '\r' <"$VM_DIR/console.log" | grep -qx '@@vm done'; then
        echo "the guest powered off before its end" >&2
        return 1
    fi
}

vm_sections() {
    local dir=$1
    rm -rf "$dir/files"
    mkdir -p "$dir/files"
    tr -d '\r' <"$dir/console.log" >"$dir/console.txt"
    awk -v dir="$dir/files" '
        /^@@vm begin / { name = substr($0, 12); file = dir "/" name; shown = 1
                         path = file; sub(/\/[^\/]*$/, "", path); system("mkdir -p \"" path "\"")
                         printf "" > file; next }
        /^@@vm end / { close(file); shown = 0; next }
        shown { print >> file }
    ' "$dir/console.txt"
}

vm_stop_qemu() {
    if [ -n "$VM_QEMU_PID" ] && kill -0 "$VM_QEMU_PID" 2>/dev/null; then
        kill -TERM "$VM_QEMU_PID" 2>/dev/null || true
        wait "$VM_QEMU_PID" 2>/dev/null || true
    fi
    VM_QEMU_PID=""
}
