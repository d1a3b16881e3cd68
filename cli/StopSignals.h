#pragma once

// Makes SIGINT, SIGTERM and SIGHUP remove this process's reply FIFO before
// they end the tool as they would have (a signal ignored at start stays
// ignored). Called by the program once, before any FIFO is made; the path
// is taken now, so the handler neither allocates nor locks.
void removeReplyFifoOnStopSignals();
