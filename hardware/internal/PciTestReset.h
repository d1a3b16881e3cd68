#pragma once

namespace tyx::pci {

// Test seam: releases the four identifier lists with their names, clears
// their heads and clears pci_root (the tree itself stays the caller's).
void resetForTest();

}  // namespace tyx::pci
