#pragma once

// The library's 256-byte event detail read into values: a pure function,
// so the decoding is table-tested and fuzzed apart from the callback.

#include <cstdint>
#include <string>

namespace storelib {

struct DecodedEvent {
    uint32_t code = 0;
    std::string locale;       // empty when neither the locale nor the code names one
    uint32_t eventClass = 7;  // class + 2 for -2..4, else 7
    int argType = 0;
    bool argumentIgnored = false;  // a drive or volume event of an argument type without places
    int32_t deviceId = -1;
    int32_t pdSlot = -1;
    uint32_t newState = 0xFFFFFFFF;
    int32_t ldTargetId = -1;
    std::string description;
};

// The locale name of a locale value, or, for any other value, of the code.
std::string eventLocaleName(uint16_t locale, uint32_t code);

// detail points at 256 bytes.
DecodedEvent decodeEventDetail(const uint8_t* detail);

}  // namespace storelib
