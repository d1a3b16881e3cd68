#pragma once

#include <string>
#include <vector>

#include "storage/ItyxStorageControllerFactory.h"

class tyxStorageController;

// One storage controller driver class that the generic factory may hand a
// newly found controller to.
struct _TYX_STORAGE_CONTROLLER_CLASS_METADATA {
    // The registry key.
    std::string className;
    // Sets *out to null, then false when the class does not want the
    // device, or true with *out a new controller with one reference (left
    // null when it could not be made). The ids are packed as the catalogue's.
    bool (*claimDevice)(unsigned int chipsetID, unsigned int boardID, std::string& pciLocation,
        bool firstDiscoveryPass, tyxStorageController** out);
    // Brings what the class caches about its vendor interface up to date.
    void (*refreshVendorInterfaceCache)();
};

// A load-time registry: a source unit registers an entry by defining one
// file-scope static tyxRegistryManager<T>. The list comes into being on its
// first use, so the order of the load-time initialisers does not matter;
// after load it is only read, without a lock.
template <typename T>
class tyxRegistryManager {
public:
    // Removes every entry equal to entry (the same key), then appends it.
    explicit tyxRegistryManager(T entry)
    {
        std::vector<T>& list = _registryList();
        std::erase_if(list, [&](const T& listed) { return sameRegistryKey(listed, entry); });
        list.push_back(entry);
    }

    // The list, in order of registration.
    static std::vector<T>& _registryList()
    {
        static std::vector<T> registryList;
        return registryList;
    }

private:
    static bool sameRegistryKey(ItyxStorageControllerFactory* a, ItyxStorageControllerFactory* b)
    {
        return a == b;
    }
    static bool sameRegistryKey(
        const _TYX_STORAGE_CONTROLLER_CLASS_METADATA& a, const _TYX_STORAGE_CONTROLLER_CLASS_METADATA& b)
    {
        return a.className == b.className;
    }
};

// One instance of each list, in libtyx.
extern template class tyxRegistryManager<ItyxStorageControllerFactory*>;
extern template class tyxRegistryManager<_TYX_STORAGE_CONTROLLER_CLASS_METADATA>;

namespace tyx {

// The storage controller factories, in registration order.
inline std::vector<ItyxStorageControllerFactory*>& storageFactories()
{
    return tyxRegistryManager<ItyxStorageControllerFactory*>::_registryList();
}

}  // namespace tyx
