#pragma once

class tyxPhysLocInterface;

namespace tyx {

// Test seam: tyxPhysLocFactory::getPhysLocInterface answers provider, which
// must outlive its use; nullptr restores the provider the factory chooses.
void setPhysLocInterfaceForTest(tyxPhysLocInterface* provider);

}  // namespace tyx
