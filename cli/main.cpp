#include <csignal>
#include <cstdio>

#include "cli/StopSignals.h"
#include "cli/tyxCli.h"

int main(int argc, char* argv[])
{
    // A daemon that goes while we write fails the write (EPIPE) instead of
    // ending the tool without a word.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any FIFO is made: a tool stopped by the operator leaves none.
    removeReplyFifoOnStopSignals();
    return tyxCliMain(argc, argv, stdout);
}
