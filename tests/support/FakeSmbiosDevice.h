#pragma once

#include <cstdint>
#include <vector>

namespace tyx::test {

// Stands in for the SMBIOS device while it lives: every load reads `image`,
// or fails with `error` when it is not 0. Counts the loads. One at a time.
class FakeSmbiosDevice {
public:
    explicit FakeSmbiosDevice(std::vector<uint8_t> image, int error = 0);
    ~FakeSmbiosDevice();
    FakeSmbiosDevice(const FakeSmbiosDevice&) = delete;
    FakeSmbiosDevice& operator=(const FakeSmbiosDevice&) = delete;

    // How many times the device has been read.
    int reads() const;

private:
    static long read(uint8_t* buffer, std::size_t capacity);
};

}  // namespace tyx::test
