#pragma once

// The test-event server: a thread that takes test events and JSON event
// packets from the daemon's named pipe. Callers make an object for the call.
class TYXServer {
public:
    // Creates the server thread; a failure is logged. Returns at once.
    void initializeTYXServer();
    // Asks the server thread to end and waits for it.
    void stopTYXServer();
};
