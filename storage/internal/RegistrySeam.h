#pragma once

#include <utility>
#include <vector>

#include "storage/tyxRegistryManager.h"

namespace tyx {

// Test seam: puts entries in place of a registry's list (the MegaRAID
// factory registers itself while the library loads) and gives back the
// list it replaced. Only while no thread reads the registry.
template <typename T>
std::vector<T> swapRegistryForTest(std::vector<T> entries)
{
    std::swap(entries, tyxRegistryManager<T>::_registryList());
    return entries;
}

}  // namespace tyx
