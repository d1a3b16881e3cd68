# The guest's steps of probe.sh (busybox sh, sourced by the guest's /init).
vm_main() {
    vm_load_modules || return
    head -c 400 /dev/zero | tr '\0' 'x' | sed 's/^/{"Probe":"/; s/$/"}/' | tr -d '\n' >/tmp/payload
    vm_start sh -c 'tyx-ipmi-client exchange 0x06 0x01 && tyx-ipmi-client transfer WriteInventory /tmp/payload \
        && tyx-ipmi-client exchange 0x3a 0x81 && tyx-ipmi-client exchange 0x06 0x2f && echo probe finished'
    vm_wait_line /tmp/program.out "probe finished" 60
    vm_stop 5
    vm_show /tmp/program.out /tmp/payload
}
