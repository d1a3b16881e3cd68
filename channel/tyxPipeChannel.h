#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "channel/tyxMessagePacket.h"

// The named pipes between tyxCli and the daemon's test-event server, and the
// event-type table both sides share. The functions keep no state; the
// caller owns every packet. Every FIFO is opened with O_NOFOLLOW and
// O_CLOEXEC and used only when it is a FIFO owned by this process's user.

// Makes a FIFO at path with mode 0600 whatever the umask. False, and
// nothing made, when the path exists or the FIFO cannot be made.
bool tyxCreatePipe(const char* path);

// Receives one packet from the FIFO at path: opens it for reading without
// waiting for a writer, then waits up to replyReadWait() for it. True
// only for exactly 4096 bytes; a shorter read, a writer that went without
// writing or a wait that ran out is false.
bool tyxReadPipe(const char* path, _TYX_MESSAGE_PACKET* packet);

// Sends one packet to the FIFO at path in one write, with one try at the
// open: false at once while the FIFO has no reader. A full FIFO makes the
// write wait for room. A reader that goes before the write makes it fail
// with EPIPE, never SIGPIPE.
bool tyxWritePipe(const char* path, _TYX_MESSAGE_PACKET* packet);

// The test-event kind of an event id: 1 general, 2 host, 3 Ethernet, 4 Fibre
// Channel, 5 storage; -1 for an id without one.
int getEventType(int eventId);

namespace tyx::channel {

// "/var/run/korvtyx", the daemon's FIFO.
std::string daemonFifoPath();
// "/var/run/korvtyxcli", to which a tool's process id is appended.
std::string replyFifoPrefix();
std::string replyFifoPath(int clientPID);

// tyxWritePipe with the open retried for up to readerWait while the FIFO has
// no reader (zero: one try).
bool writePipe(const char* path, _TYX_MESSAGE_PACKET* packet, std::chrono::milliseconds readerWait);

// How long the server retries opening a reply FIFO that has no reader yet
// (5 s), and how long tyxReadPipe waits for a reply and tyxCli for room in
// the daemon's FIFO and its reply together (300 s: a general test event
// alone can take 40 s of the managers' waits).
std::chrono::milliseconds replyOpenWait();
std::chrono::milliseconds replyReadWait();

// Whether fd is a FIFO owned by this process's effective user.
bool isOwnFifo(int fd);

// write() with SIGPIPE held off for the calling thread: a reader that has
// gone gives -1 with EPIPE, and the signal the write raised is taken back.
ssize_t writeWithoutSigpipe(int fd, const void* data, size_t size);

}  // namespace tyx::channel
