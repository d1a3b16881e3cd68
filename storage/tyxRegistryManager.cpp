/*
 * Instantiates the registry once for each entry type, giving each its single list.
 */
#include "storage/tyxRegistryManager.h"

template class tyxRegistryManager<ItyxStorageControllerFactory*>;
template class tyxRegistryManager<_TYX_STORAGE_CONTROLLER_CLASS_METADATA>;
