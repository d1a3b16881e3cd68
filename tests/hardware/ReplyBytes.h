#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Small builders for the device replies and sysfs files of the disk tests.
namespace tyx::test {

using Bytes = std::vector<uint8_t>;

inline Bytes ascii(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// bytes followed by zeros up to size (or cut to it).
inline Bytes padded(Bytes bytes, std::size_t size)
{
    bytes.resize(size, 0);
    return bytes;
}

struct Freed {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Owned = std::unique_ptr<T, Freed>;

// The text of a released-by-the-caller result, or nullopt for null.
inline std::optional<std::string> taken(char* owned)
{
    Owned<char> hold(owned);
    return owned == nullptr ? std::nullopt : std::optional<std::string>(owned);
}

}  // namespace tyx::test
