#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/rmc/ExternBmcCodec.h"

// A stream from QEMU's ipmi-bmc-extern device, fed in pieces whose sizes the
// first byte chooses. Every request is answered, and the answer must decode
// back to one frame that sums to zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::size_t piece = data[0] % 16 + 1;
    std::span<const std::uint8_t> stream(data + 1, size - 1);
    tyx::sim::ExternDecoder decoder;
    std::vector<tyx::sim::ExternFrame> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece)
        decoder.feed(stream.subspan(at, std::min(piece, stream.size() - at)), frames);

    for (const auto& frame : frames) {
        if (frame.bytes.size() > tyx::sim::externbmc::maxFrame)
            std::abort();
        if (frame.control) {
            tyx::sim::describeExternControl(frame);
            continue;
        }
        std::string error;
        auto request = tyx::sim::parseExternRequest(frame, error);
        if (!request)
            continue;
        tyx::sim::IpmiReply reply { 0x00, request->data, 0 };
        tyx::sim::ExternDecoder back;
        std::vector<tyx::sim::ExternFrame> answer;
        back.feed(tyx::sim::encodeExternResponse(*request, reply), answer);
        if (answer.size() != 1 || answer[0].control || back.partial()
            || tyx::sim::externChecksum(answer[0].bytes) != 0)
            std::abort();
    }
    return 0;
}
