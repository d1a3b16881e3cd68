#pragma once

namespace tyx {

// Test seam: the MegaRAID factory forgets its controllers (releasing the
// list's references, with no removal processing) and, with the driver,
// that the library was loaded, the class subscribed and the count of live
// controllers. Call with no callback running and no subscription in the
// library (the binding's own seam resets the rest).
void resetMegaRAIDForTest();

}  // namespace tyx
