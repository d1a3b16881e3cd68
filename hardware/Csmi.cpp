#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/ByteOrder.h"
#include "hardware/ScsiTransport.h"
#include "hardware/internal/DeviceIoSeam.h"

namespace {

constexpr std::size_t headerSize = 20;
constexpr uint32_t timeoutSeconds = 60;

// The first controller number each query sees; -1 until then. Atomic: two
// first calls may race, and both must agree on one base.
constinit std::atomic<long long> configBase { -1 };
constinit std::atomic<long long> addressBase { -1 };
constinit std::atomic<long long> connectorBase { -1 };
constinit std::atomic<long long> locationBase { -1 };

struct CsmiQuery {
    unsigned long code;
    std::size_t blockSize;
    uint32_t length;  // of the request part behind the header
    std::atomic<long long>& base;
};

// Sends the query's block with the request data that fill writes behind the
// header; the block after a successful ioctl, or null.
template <typename Fill>
unsigned char* request(const CsmiQuery& query, unsigned controller, const char* path, Fill fill)
{
    long long unset = -1;
    query.base.compare_exchange_strong(unset, controller);
    uint32_t number = static_cast<uint32_t>(controller - query.base.load());

    tyx::DeviceIo& io = tyx::deviceIo();
    int node = io.open(path, O_RDONLY);
    if (node < 0)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::calloc(query.blockSize, 1));
    if (block == nullptr) {
        io.close(node);
        return nullptr;
    }
    tyx::putLittleEndian32(block + 0, number);
    tyx::putLittleEndian32(block + 4, query.length);
    tyx::putLittleEndian32(block + 8, 0);  // ReturnCode
    tyx::putLittleEndian32(block + 12, timeoutSeconds);
    // Direction (u16) and the two reserved bytes stay 0.
    fill(block + headerSize);
    if (io.ioctl(node, query.code, block) < 0) {
        std::free(block);
        block = nullptr;
    }
    io.close(node);
    return block;
}

void noRequestData(unsigned char*) { }

}  // namespace

unsigned char* SasGetHbaConfig(unsigned controller, const char* path)
{
    return request({ 0xCC770002, 16384, 180, configBase }, controller, path, noRequestData);
}

unsigned char* SasGetScsiAddress(unsigned controller, const char* path, const char* sasAddress)
{
    return request(
        { 0xCC770021, 16384, 20, addressBase }, controller, path, [sasAddress](unsigned char* data) {
            if (sasAddress != nullptr)
                std::sscanf(sasAddress, "%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx", &data[0], &data[1],
                    &data[2], &data[3], &data[4], &data[5], &data[6], &data[7]);
        });
}

unsigned char* SasGetHbaConnector(unsigned controller, const char* path)
{
    return request({ 0xCC770024, 16384, 1152, connectorBase }, controller, path, noRequestData);
}

unsigned char* SasGetLocation(
    unsigned controller, const char* path, int hostIndex, int pathId, int targetId, int lun)
{
    return request({ 0xCC770025, 24508, 24488, locationBase }, controller, path, [=](unsigned char* data) {
        data[0] = static_cast<unsigned char>(hostIndex);
        data[1] = static_cast<unsigned char>(pathId);
        data[2] = static_cast<unsigned char>(targetId);
        data[3] = static_cast<unsigned char>(lun);
        data[4] = 0;   // identify
        data[5] = 0;   // number of location identifiers
        data[6] = 96;  // length of one location identifier
    });
}
