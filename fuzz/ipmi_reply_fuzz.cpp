#include <cstddef>
#include <cstdint>
#include <vector>

#include "daemon/RmcReply.h"

// Bytes as the RMC may answer them: a completion code, a transfer reply and
// a doorbell text of up to 254 bytes held in a buffer of exactly its size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    ipmi::ReplyStatus status { data[0], static_cast<unsigned int>(size - 1) };
    ipmi::TransferStep step = ipmi::judgeTransferReply(true, status, data[1]);
    if (step == ipmi::TransferStep::Stop)
        ipmi::transferFailureText(data[1], data[4], size);

    size_t textSize = size - 1 < ipmi::doorbellReplyCapacity ? size - 1 : ipmi::doorbellReplyCapacity;
    std::vector<unsigned char> reply(data + 1, data + 1 + textSize);
    ipmi::doorbellAsksForInventory(ipmi::doorbellText(reply.data(), reply.size()));
    return 0;
}
