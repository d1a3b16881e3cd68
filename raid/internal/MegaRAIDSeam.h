#pragma once

namespace tyx {

// Test seam: the MegaRAID factory forgets its controllers (releasing the
// list's references, with no removal processing) and, with the driver,
// that the library was loaded, the class subscribed and the count of live
// controllers. Call with no callback running and no subscription in the
// library (the binding's own seam resets the rest).
void resetMegaRAIDForTest();

// Test seam: called by the event dispatch once it holds its controllers and
// before it refreshes the first one, so a test can hold a callback there;
// null (the default) for none.
void setDispatchHoldForTest(void (*hold)());

}  // namespace tyx
