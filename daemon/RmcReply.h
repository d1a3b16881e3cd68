#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "daemon/IPMIUtils.h"

// Judgements of the RMC's replies, apart from any device, so they can be
// checked byte by byte.
namespace ipmi {

// The RMC's OEM network function.
inline constexpr unsigned char rmcNetfn = 0x3A;
// Room for a doorbell reply after the completion code.
inline constexpr unsigned char doorbellReplyCapacity = 254;
// Bytes of a transfer response after the completion code: status, echo (2), exit status.
inline constexpr unsigned char transferResponseSize = 4;

enum class TransferStep {
    Failed,    // the exchange failed, or its reply carries no transfer status
    Stop,      // the RMC ended the transfer (status above 2)
    Continue,  // go on; after the last packet the command is delivered
};

// What a transfer does after one exchange, given whether a response
// arrived, how the driver answered and the transfer status byte.
TransferStep judgeTransferReply(bool exchanged, const ReplyStatus& reply, unsigned char transferStatus);

// The error text for a transfer that stopped at transferStatus; payloadSize
// is the payload text's length.
std::string transferFailureText(unsigned char transferStatus, unsigned char exitStatus, size_t payloadSize);

// The text of a doorbell reply: up to its first zero byte and never past
// the capacity bytes of the buffer.
std::string_view doorbellText(const unsigned char* reply, size_t capacity);

// True when a doorbell text asks for an inventory push.
bool doorbellAsksForInventory(std::string_view text);

}  // namespace ipmi
