#pragma once

namespace tyx {

// Test seam: the Intel SATA RAID driver's process-wide state as at load:
// no mdadm report read (output, parsed flag, parse copy and table emptied)
// and the port-count warning not yet written. No lookup may run meanwhile.
// Pointers from earlier lookups become invalid.
void resetLewisburgForTest();

// The mdadm report part of it alone.
void resetLewisburgMdadmForTest();

}  // namespace tyx
