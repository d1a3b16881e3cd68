# Steps shared by the guests of the vm tests (busybox sh, sourced by
# /etc/vm/guest.sh): one run of the daemon.
TYX_LOG=/opt/korvtyx/log/tyx.log
TYX_READY="TYX ready. Waiting for a SIGTERM or SIGINT"

# daemon_start: the daemon in the background, as its service would start it.
daemon_start() {
    vm_start /usr/bin/tyxExecutive
}

# daemon_finish NAME: SIGTERM, then its log and output shown as /tmp/NAME/...
daemon_finish() {
    vm_stop 60
    mkdir -p "/tmp/$1"
    mv "$TYX_LOG" "/tmp/$1/tyx.log"
    mv /tmp/program.out "/tmp/$1/daemon.out"
    vm_show "/tmp/$1/tyx.log" "/tmp/$1/daemon.out"
}
