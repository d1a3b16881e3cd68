/*
 * Decides what the bytes of an RMC reply mean, without touching a device or keeping state. For
 * transfers, judgeTransferReply picks the next step after each packet, and transferFailureText
 * words the status of one that was stopped. For the doorbell, doorbellText cuts the text out of
 * the raw buffer and doorbellAsksForInventory searches it.
 */
#include "daemon/RmcReply.h"

#include <cstdio>
#include <cstring>

namespace ipmi {

TransferStep judgeTransferReply(bool exchanged, const ReplyStatus& reply, unsigned char transferStatus)
{
    // A reply that holds only a completion code (the driver's timeout answer,
    // an OEM command the BMC rejects) would otherwise read as status 0, and
    // the command would count as delivered while nothing arrived.
    if (!exchanged || reply.completionCode != 0 || reply.length < 1u + transferResponseSize)
        return TransferStep::Failed;
    // Statuses 0, 1 and 2 all let the transfer go on. RMC_CLI_Exec does not hand them back, so any
    // of them on the last packet counts as delivered.
    return transferStatus > 2 ? TransferStep::Stop : TransferStep::Continue;
}

std::string transferFailureText(unsigned char transferStatus, unsigned char exitStatus, size_t payloadSize)
{
    const char* format = nullptr;
    switch (transferStatus) {
    case 3:
        format = "Transfer Status is 0x%x[Error in index] and Cmd Exit Status is 0x%x";
        break;
    case 4:
        format = "Transfer Status is 0x%x[Cli entries full] and Cmd Exit Status is 0x%x";
        break;
    case 5:
        format = "Transfer Status is 0x%x[Provided command not supported] and Cmd Exit Status is 0x%x";
        break;
    case 6:
        format = "Transfer Status is 0x%x[Memory could not be allocated] and Cmd Exit Status is 0x%x";
        break;
    // Formatted here because it takes a third argument, the payload size, which the shared call
    // below does not pass.
    case 8: {
        char text[160];
        std::snprintf(text, sizeof text,
            "Transfer Status is 0x%x[Request command length exceeded] and Cmd Exit Status is 0x%x. Payload "
            "size:%zu",
            transferStatus, exitStatus, payloadSize);
        return text;
    }
    // Takes status 7 and those above 8 as well; the text then names neither status byte.
    default:
        return "RMC Cli Command Execution failed";
    }
    char text[128];
    std::snprintf(text, sizeof text, format, transferStatus, exitStatus);
    return text;
}

std::string_view doorbellText(const unsigned char* reply, size_t capacity)
{
    const char* text = reinterpret_cast<const char*>(reply);
    // strnlen stops at capacity, so a full buffer needs no zero byte. The view borrows the buffer
    // and must not outlive it.
    return std::string_view(text, strnlen(text, capacity));
}

bool doorbellAsksForInventory(std::string_view text)
{
    // The word may stand anywhere in the text, in exactly this case.
    return text.find("WriteInventory") != std::string_view::npos;
}

}  // namespace ipmi
