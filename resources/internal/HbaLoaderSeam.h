#pragma once

#include <string>

namespace tyx::hba {

// Test seams of the HBA API library loader; only while no thread is inside
// the loader.

// HBA_LoadLibrary reads the vendor-library list at path instead of its fixed
// one; an empty path restores that.
void setLibraryListPathForTest(const std::string& path);
// Releases every open library (without calling its free function) and
// returns the tables to their load-time state.
void resetLoaderForTest();

}  // namespace tyx::hba
