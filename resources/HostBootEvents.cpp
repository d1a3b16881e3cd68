// Boot and shutdown events of the host manager.
#include "resources/HostResourceManager.h"

// Reading the start/stop bookkeeping file and raising the boot events come
// with the bookkeeping file itself; until then the loop starts at once.
void HostResourceManager::genOSBootLogic() { }
