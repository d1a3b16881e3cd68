/*
 * Puts a static read function in place of the SMBIOS source. That function has no object to work
 * on, so image, error and count sit in one static state, which each constructor sets anew.
 */
#include "tests/support/FakeSmbiosDevice.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/internal/SmbiosSeam.h"

namespace tyx::test {
namespace {

struct State {
    std::vector<uint8_t> image;
    int error = 0;
    std::atomic<int> reads { 0 };
};

State& state()
{
    static State s;
    return s;
}

}  // namespace

FakeSmbiosDevice::FakeSmbiosDevice(std::vector<uint8_t> image, int error)
{
    state().image = std::move(image);
    state().error = error;
    state().reads = 0;
    setSmbiosSource(&FakeSmbiosDevice::read);
}

FakeSmbiosDevice::~FakeSmbiosDevice()
{
    setSmbiosSource(nullptr);
}

int FakeSmbiosDevice::reads() const
{
    return state().reads.load();
}

long FakeSmbiosDevice::read(uint8_t* buffer, std::size_t capacity)
{
    ++state().reads;
    if (state().error != 0) {
        errno = state().error;
        return -1;
    }
    // A small buffer gets only the start of the image; an empty image gives 0 and skips memcpy, as
    // its data pointer may be null.
    std::size_t n = std::min(capacity, state().image.size());
    if (n > 0)
        std::memcpy(buffer, state().image.data(), n);
    return static_cast<long>(n);
}

}  // namespace tyx::test
