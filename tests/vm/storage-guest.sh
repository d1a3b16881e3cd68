# The guest of storage.sh (busybox sh, sourced by /init).
vm_main() {
    # One controller at a time, each once its disk is ready, so that the
    # disks get their SCSI generic nodes in this order (sg0, sg1, sg2).
    vm_modprobe sd_mod sg ahci
    vm_wait_disks 1 60 || return
    vm_modprobe virtio_pci virtio_scsi
    vm_wait_disks 2 60 || return
    vm_modprobe mptsas
    vm_wait_disks 3 60 || return
    vm_start /usr/bin/tyx-storage-probe /tmp/storage.json
    vm_wait_exit 120
    vm_show /tmp/storage.json /tmp/program.out
}
