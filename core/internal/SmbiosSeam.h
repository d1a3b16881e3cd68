#pragma once

#include <cstddef>
#include <cstdint>

namespace tyx {

// Test seam: SmBiosInit reads the image through source, once per load
// attempt, in place of the SMBIOS device. The source places at most capacity
// bytes in buffer and returns their number, or -1 with errno set.
// nullptr restores the device.
using SmbiosSource = long (*)(uint8_t* buffer, std::size_t capacity);
void setSmbiosSource(SmbiosSource source);

}  // namespace tyx
