#pragma once

#include <sys/types.h>

#include <cstddef>

// The text and number handling of the attribute readers, on text already
// in memory.
namespace tyx::sysfs {

// An attribute is read with one read of at most this many bytes.
constexpr std::size_t readLimit = 4096;

// Turns buffer (malloc'd, readLimit bytes) holding count bytes of one read
// into the attribute's text: shrunk to count + 1 bytes, terminated, cut at
// the first line feed. Null (buffer released) for a failed or empty read
// and for a text whose first byte is zero.
char* textFromRead(char* buffer, ssize_t count);

// One number of the text in the reader's own format; false when sscanf
// reads none.
bool parseLlhex(const char* text, unsigned long long& value);
bool parseLhex(const char* text, unsigned long& value);
bool parseIhex(const char* text, unsigned int& value);
bool parseShex(const char* text, unsigned short& value);
bool parseChex(const char* text, unsigned char& value);
bool parseUint(const char* text, unsigned int& value);
bool parseUllong(const char* text, unsigned long long& value);
bool parseInt(const char* text, int& value);
bool parseLlong(const char* text, long& value);

}  // namespace tyx::sysfs
