#pragma once

class tyxResourceManager;

namespace tyx {

// Test seam: puts manager into the factory's slot for id (0 to 3) and
// returns what was there; any other id is ignored (null returned). Call it
// before the threads that ask the factory exist.
tyxResourceManager* setFactoryManagerForTest(int id, tyxResourceManager* manager);

} // namespace tyx
