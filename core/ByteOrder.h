#pragma once

#include <cstdint>

namespace tyx {

// Writes value at at, least significant byte first, whatever the host's
// byte order.
inline void putLittleEndian32(unsigned char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace tyx
