#include <csignal>
#include <cstdio>

#include "cli/tyxCli.h"

int main(int argc, char* argv[])
{
    // A daemon that goes while we write fails the write (EPIPE) instead of
    // ending the tool without a word.
    std::signal(SIGPIPE, SIG_IGN);
    return tyxCliMain(argc, argv, stdout);
}
