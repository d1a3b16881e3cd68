// tyxExecutive: the daemon's process. Reads no arguments and stays in the
// foreground; everything else runs in libtyx.
#include "executive/Daemon.h"

int main()
{
    return tyx::daemon::runDaemon();
}
