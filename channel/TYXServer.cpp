#include "channel/TYXServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "channel/ServerRequest.h"
#include "channel/tyxPipeChannel.h"
#include "channel/tyxTestEvents.h"
#include "core/Log.h"
#include "core/Logger.h"
#include "core/ThreadStart.h"
#include "core/tyxUtils.h"
#include "daemon/tyxEvent.h"

namespace {

constexpr const char* moduleTag = "TYX_SERVER";
constexpr int stopTries = 3;
constexpr mode_t fifoMode = 0600;
// A poll that keeps failing would otherwise spin.
constexpr std::chrono::milliseconds pollErrorPause { 100 };
// What a drain reads at most: a writer that never stops cannot hold the server.
constexpr size_t drainLimit = 1 << 20;
constexpr ssize_t wholePacket = static_cast<ssize_t>(tyx::channel::packetSize);

int fd = -1;                        // the daemon's FIFO: the server thread's alone
int serStopPipeFd[2] = { -1, -1 };  // made and closed on the main thread
bool threadStarted = false;         // main thread only

bool isReusableFifo(const char* path)
{
    struct stat status { };
    return lstat(path, &status) == 0 && S_ISFIFO(status.st_mode) && status.st_uid == geteuid();
}

// The daemon's FIFO, open for reading and writing (so it never sees end of
// file), mode 0600; -1 when it cannot be had.
int openDaemonFifo(const std::string& path)
{
    const char* name = path.c_str();
    // An earlier run's FIFO is used again only when it is a FIFO of ours;
    // anything else at the path is replaced.
    if (!tyxCreatePipe(name) && !isReusableFifo(name)) {
        TYX_LOG_DEBUG(moduleTag, "Replacing %s: it is not a FIFO of this user.", name);
        unlink(name);
        tyxCreatePipe(name);
    }
    int fifo = open(name, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fifo < 0)
        return -1;
    if (!tyx::channel::isOwnFifo(fifo) || fchmod(fifo, fifoMode) != 0) {
        close(fifo);
        return -1;
    }
    return fifo;
}

// Reads what the FIFO holds until it is empty; the count read.
size_t drain(int fifo)
{
    char scratch[4096];
    size_t total = 0;
    while (total < drainLimit) {
        ssize_t count = read(fifo, scratch, sizeof scratch);
        if (count > 0)
            total += static_cast<size_t>(count);
        else if (count == 0 || errno != EINTR)
            break;
    }
    return total;
}

// A text from outside as the message itself, never as a format.
void logInfoText(std::string_view text)
{
    if (tyx::log::infoEnabled())
        CoreLogging::Logger::getInstance()->info(std::string(text), moduleTag, __LINE__);
}

// The status of a request: 0 handed over or delivered, 1 not delivered.
int handleRequest(uint16_t messageCode, std::string_view text)
{
    if (messageCode == tyx::channel::testEventCode) {
        sendTestEventWithEventId(std::string(text).c_str());
        return 0;
    }
    logInfoText(text);
    tyx::channel::JsonEvent event = tyx::channel::prepareJsonEvent(text);
    if (!event.stamped) {
        TYX_LOG_DEBUG(moduleTag, "Json packets are invalid");
        TYX_LOG_DEBUG(moduleTag, "Error: %s", event.error.c_str());
    }
    // What the parser could not read is not an event: nothing reaches the RMC.
    if (!event.parsed) {
        TYX_LOG_WARNING(moduleTag, "The JSON event does not parse; it is not sent to the RMC.");
        return 1;
    }
    logInfoText(event.text);
    return tyxEventHandler::sendEventToRMC(event.text);
}

void closeStopPipe()
{
    for (int& end : serStopPipeFd) {
        if (end >= 0)
            close(end);
        end = -1;
    }
}

}  // namespace

pthread_t TYXServer::thread {};

void TYXServer::initializeTYXServer()
{
    // Made before the thread, so a stop that comes at once is not lost.
    if (pipe2(serStopPipeFd, O_CLOEXEC) != 0) {
        serStopPipeFd[0] = serStopPipeFd[1] = -1;
        TYX_LOG_ERROR(moduleTag, "Unable to open a pipe for serStopPipeFd file descriptor");
        return;
    }
    if (tyx::createThread(thread, startTestEventServer, nullptr) != 0) {
        TYX_LOG_DEBUG(moduleTag, "Unable to spawn a thread to handle event.");
        closeStopPipe();
        return;
    }
    threadStarted = true;
}

void TYXServer::stopTYXServer()
{
    TYX_LOG_INFO(moduleTag, "Stopping TYX Server.");
    bool join = false;
    for (int attempt = 0; attempt < stopTries && !join; ++attempt) {
        if (serStopPipeFd[1] < 0) {
            TYX_LOG_ERROR(moduleTag, "Invalid file descriptor");
            join = true;
            break;
        }
        ssize_t written = write(serStopPipeFd[1], "S", 1);
        if (written == 1) {
            join = true;
            break;
        }
        int error = errno;
        TYX_LOG_ERROR(moduleTag, "Unable to write to pipe fd, result: %d, Error: %s",
            static_cast<int>(written), tyxUtils().getErrorDescription(error).c_str());
    }
    if (!join) {
        TYX_LOG_ERROR(moduleTag, "Unable to write to pipe fd");
        return;
    }
    TYX_LOG_DEBUG(moduleTag, "For TYX Server to stop, write on serStopPipeFd.");
    if (threadStarted) {
        pthread_join(thread, nullptr);
        threadStarted = false;
    }
    closeStopPipe();
    TYX_LOG_INFO(moduleTag, "Signalled for stop");
}

void* startTestEventServer(void*)
{
    TYX_LOG_DEBUG(moduleTag, "TYX Server Thread started.");
    const std::string path = tyx::channel::daemonFifoPath();
    fd = openDaemonFifo(path);
    if (fd < 0) {
        TYX_LOG_DEBUG(moduleTag, "Open of pipe %s failed.", path.c_str());
        return nullptr;
    }
    TYX_LOG_DEBUG(moduleTag, "fd in read= %d .\n", fd);
    for (;;) {
        pollfd waits[2] = { { fd, POLLIN, 0 }, { serStopPipeFd[0], POLLIN, 0 } };
        int ready = poll(waits, 2, -1);
        int error = errno;
        TYX_LOG_DEBUG(moduleTag, "value of n = %d", ready);
        if (ready == 0) {
            TYX_LOG_DEBUG(moduleTag, "select() timed out");
            continue;
        }
        if (ready < 0) {
            TYX_LOG_DEBUG(moduleTag, "select returned -1.");
            if (error != EINTR)
                std::this_thread::sleep_for(pollErrorPause);
            continue;
        }
        // The FIFO before the stop pipe: a request already waiting is
        // answered before the stop takes effect.
        if (waits[0].revents != 0) {
            tyx::channel::serveOneRequest(fd);
        } else if (waits[1].revents != 0) {
            close(fd);
            fd = -1;
            unlink(path.c_str());
            return nullptr;
        }
        sched_yield();
    }
}

void sendResponseToClient(int clientPID, int status)
{
    const std::string path = tyx::channel::replyFifoPath(clientPID);
    TYX_LOG_DEBUG(moduleTag, "Writing to the response named pipe.");
    _TYX_MESSAGE_PACKET reply;
    tyx::channel::buildReply(reply, status);
    tyx::channel::writePipe(path.c_str(), &reply, tyx::channel::replyOpenWait());
}

namespace tyx::channel {

void serveOneRequest(int fifo)
{
    TYX_LOG_DEBUG(moduleTag, "Descriptor %d is ready.\n", fifo);
    _TYX_MESSAGE_PACKET message {};
    ssize_t count = read(fifo, &message, packetSize);
    int error = errno;
    int queued = 0;
    if (count == wholePacket && ioctl(fifo, FIONREAD, &queued) != 0)
        queued = 0;
    switch (classifyRead(count, error, queued)) {
    case ReadOutcome::Retry:
        return;
    case ReadOutcome::Fatal:
        TYX_LOG_ERROR(moduleTag, "recv failed");
        // The log line is flushed already; exit() would run static
        // destructors under the daemon's other threads.
        _exit(1);
    case ReadOutcome::Stray: {
        size_t dropped = static_cast<size_t>(count) + drain(fifo);
        TYX_LOG_WARNING(moduleTag, "Dropped %zu bytes from the FIFO: a request is one packet of %zu bytes.",
            dropped, packetSize);
        return;
    }
    case ReadOutcome::Packet:
        break;
    }
    std::string_view text = payloadText(message);
    const int clientPID = message.clientPID;
    TYX_LOG_DEBUG(moduleTag, "done reading (%zu bytes)\n", static_cast<size_t>(count));
    TYX_LOG_DEBUG(moduleTag, "msgFromClient->header.messageCode = %d", message.header.messageCode);
    TYX_LOG_DEBUG(moduleTag, "msgFromClient->payload = %.*s", static_cast<int>(text.size()), text.data());
    TYX_LOG_DEBUG(moduleTag, "msgFromClient->clientPID = %d", clientPID);
    // The reply FIFO is named after the process id: without one there is
    // nobody to answer.
    if (clientPID <= 0) {
        TYX_LOG_WARNING(moduleTag, "Dropped a request with the client process id %d.", clientPID);
        return;
    }
    sendResponseToClient(clientPID, handleRequest(message.header.messageCode, text));
}

}  // namespace tyx::channel
