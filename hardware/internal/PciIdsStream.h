#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace tyx::pci {

// Fills at most size bytes of buffer: the count, 0 at the end, below 0 on
// a read error (which ends the text as well).
using TextSource = std::function<ssize_t(char* buffer, std::size_t size)>;

// Names the listed identifier records from pci.ids text, read line by line
// in pieces of at most 255 characters, as scan_hw_ids does with the file.
void namePciIds(const TextSource& source);

}  // namespace tyx::pci
