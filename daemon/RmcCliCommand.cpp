/*
 * Sends a command with its text payload to the RMC in 60-byte packets, and polls the RMC's
 * doorbell for a request. The sending entry point takes mlock, runs the packet loop on a
 * connection of its own and turns the outcome into 0 or 1. The loop feeds bytes of each reply into
 * the next packet, so packets go strictly one after another. The doorbell poll is a single
 * exchange under mlock, with the reply text judged after the lock is released.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/ByteOrder.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/Logger.h"
#include "daemon/IPMIUtils.h"
#include "daemon/RmcReply.h"

namespace ipmi {
namespace {

constexpr const char* moduleTag = "IPMI";

constexpr unsigned char cliCommand = 0x80;
constexpr unsigned char doorbellCommand = 0x81;
constexpr unsigned char noData = 0;

// Layout of a 60-byte transfer packet.
constexpr unsigned char packetSize = 60;
constexpr unsigned char nameFieldWidth = 0x14;  // byte 2 of the first packet, marks a new transfer
constexpr size_t nameOffset = 3;
constexpr size_t lengthOffset = 23;
constexpr size_t firstPayloadOffset = 27;
constexpr size_t firstPayloadBytes = packetSize - firstPayloadOffset;  // 33
constexpr size_t laterPayloadOffset = 3;
constexpr size_t laterPayloadBytes = packetSize - laterPayloadOffset;  // 57

constexpr auto pauseAfterTransfer = std::chrono::milliseconds(500);

}  // namespace

// Success needs both a result of 1 and a transfer status still at 0. A result of 1 alone can also
// mean that the RMC stopped the transfer, and then the status picks the error text.
int IPMIUtils::RMC_CLI_Cmd_Execution(const std::string& command, const std::string& payload)
{
    std::unique_lock hold(mlock);
    // The packets travel over this local object's connection, not over that of the object the
    // method was called on.
    IPMIUtils own;
    unsigned char transferStatus = 0;
    unsigned char exitStatus = 0;
    // The payload is a whole document: logged as it stands, not through a format.
    if (tyx::log::debugEnabled())
        CoreLogging::Logger::getInstance()->debug(
            "Command to be executed on RMC : " + command + " " + payload, moduleTag, __LINE__);

    int result = own.RMC_CLI_Exec(command, payload, &transferStatus, &exitStatus);
    bool delivered = false;
    if (result != 1)
        TYX_LOG_ERROR(moduleTag, "Error occurred while executing RMC_CLI_Exec");
    else if (transferStatus == 0)
        delivered = true;
    else
        TYX_LOG_ERROR(moduleTag, "%s",
            transferFailureText(transferStatus, exitStatus, std::strlen(payload.c_str())).c_str());

    // mlock goes first; the own connection closes on return.
    hold.unlock();
    return delivered ? 0 : 1;
}

// Returns -1 when nothing was sent, 0 when an exchange failed, and 1 when the payload went out
// whole or the RMC stopped the transfer. The status bytes are written only when the loop ends
// early, so the caller must set them to 0 beforehand to tell the last two apart.
int IPMIUtils::RMC_CLI_Exec(const std::string& command, const std::string& payload,
    unsigned char* transferStatus, unsigned char* exitStatus)
{
    unsigned char request[packetSize] {};
    unsigned char response[transferResponseSize] {};
    // Both lengths stop at the first zero byte, so text behind an embedded zero is not sent.
    const size_t nameLength = std::strlen(command.c_str());
    const size_t payloadBytes = std::strlen(payload.c_str()) + 1;  // with its terminating zero byte
    // A name has at most 19 characters, which leaves a zero byte in its 20-byte field before the
    // length at offset 23. The payload limit comes from that length being a four-byte number.
    if (transferStatus == nullptr || nameLength >= nameFieldWidth || payloadBytes > UINT32_MAX) {
        TYX_LOG_ERROR(moduleTag, "Provided command / arguments is not valid");
        return -1;
    }
    request[2] = nameFieldWidth;
    std::memcpy(request + nameOffset, command.c_str(), nameLength);
    tyx::putLittleEndian32(request + lengthOffset, static_cast<uint32_t>(payloadBytes));

    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[payloadBytes]);
    if (!buffer) {
        TYX_LOG_ERROR(moduleTag, "Error while allocating memory for cmd buffer");
        return -1;
    }
    std::memcpy(buffer.get(), payload.c_str(), payloadBytes);

    size_t carried = 0;
    for (;;) {
        // The payload counts at least its terminating zero, so each round carries one byte or more
        // and this is true only once. Even an empty payload sends one packet.
        const bool first = carried == 0;
        std::memset(request + firstPayloadOffset, 0, packetSize - firstPayloadOffset);
        // The response starts zeroed, so the first packet carries 0 and 0 here; later ones return
        // bytes 1 and 2 of the reply before.
        request[0] = response[1];
        request[1] = response[2];
        if (request[0] != 0 || request[1] != 0)
            request[2] = 0;
        // A 100-character payload counts 101 bytes and goes out as 33, 57 and 11, in three
        // packets.
        const size_t chunk = std::min(payloadBytes - carried, first ? firstPayloadBytes : laterPayloadBytes);
        std::memcpy(
            request + (first ? firstPayloadOffset : laterPayloadOffset), buffer.get() + carried, chunk);
        carried += chunk;

        ReplyStatus reply;
        bool exchanged
            = execute(rmcNetfn, cliCommand, 0, request, packetSize, response, transferResponseSize, &reply);
        // The reply is judged before the test for the end, so a refusal of the last packet is
        // still reported as one.
        TransferStep step = judgeTransferReply(exchanged, reply, response[0]);
        if (step != TransferStep::Continue) {
            if (exchanged && step == TransferStep::Failed)
                TYX_LOG_DEBUG(moduleTag, "Reply with completion code 0x%x and data length %u not accepted",
                    reply.completionCode, reply.length);
            *transferStatus = response[0];
            if (exitStatus != nullptr)
                *exitStatus = response[3];
            return step == TransferStep::Stop ? 1 : 0;
        }
        if (carried == payloadBytes) {
            // Reached only after the last packet was accepted. RMC_CLI_Cmd_Execution still holds
            // mlock here, so the pause also delays whoever waits for it.
            tyx::wallClock().sleepFor(pauseAfterTransfer);
            return 1;
        }
        // Clears the name and length fields, because later packets use that space for payload, and
        // the tail of a short last packet must be zero.
        std::memset(request, 0, sizeof request);
    }
}

bool IPMIUtils::checkIPMIDBRequest()
{
    TYX_LOG_DEBUG(moduleTag, "Checking IPMI door bell request");
    unsigned char reply[doorbellReplyCapacity];
    ReplyStatus status;
    bool exchanged;
    {
        std::lock_guard hold(mlock);
        // Zeroed so that the text of a short reply ends where the reply does.
        std::memset(reply, 0, sizeof reply);
        exchanged
            = execute(rmcNetfn, doorbellCommand, 0, nullptr, noData, reply, doorbellReplyCapacity, &status);
    }
    if (!exchanged) {
        TYX_LOG_ERROR(moduleTag, "An error occurred in checking RMC request via IPMI");
        return false;
    }
    // A non-zero code is only logged. The buffer is still examined, and one left all zero reads as
    // empty text, hence no request.
    if (status.completionCode != 0)
        TYX_LOG_DEBUG(moduleTag, "Door bell reply with completion code 0x%x", status.completionCode);
    // The view points into reply and need not end in a zero byte, so the log call passes its
    // length along.
    std::string_view text = doorbellText(reply, sizeof reply);
    TYX_LOG_DEBUG(
        moduleTag, "Return buffer from door bell: %.*s", static_cast<int>(text.size()), text.data());
    return doorbellAsksForInventory(text);
}

}  // namespace ipmi
