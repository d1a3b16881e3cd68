#pragma once

#include <pthread.h>

// The test-event server: a thread that takes test events and JSON event
// packets from the daemon's FIFO, one at a time, and answers each with a
// status packet on the sender's reply FIFO. Static members only.
class TYXServer {
public:
    TYXServer() = delete;

    // Makes the stop pipe, then the server thread. Either failure is logged
    // and the daemon goes on without a server. Main thread.
    static void initializeTYXServer();
    // Asks the thread to end through the stop pipe and waits for it; a
    // request already waiting in the FIFO is answered first. Main thread,
    // once, after initializeTYXServer.
    static void stopTYXServer();

    static pthread_t thread;
};

// The server thread's function; arg is ignored. Returns null.
void* startTestEventServer(void* arg);

// Sends a reply carrying status to the reply FIFO of clientPID, waiting a
// few seconds at most for its reader; a reply that cannot be delivered is
// only logged.
void sendResponseToClient(int clientPID, int status);

namespace tyx::channel {

// Reads one request from the daemon's FIFO fd and answers it. Anything but
// one whole packet is dropped, with what else the FIFO holds; a FIFO that
// cannot be read ends the process with status 1.
void serveOneRequest(int fd);

}  // namespace tyx::channel
