#pragma once

#include <string>

#include "platform/hba/fake_hba.h"
#include "tests/support/TempDir.h"

namespace tyx::test {

// The stand-in HBA vendor libraries for the life of the object: a
// vendor-library list and a scenario of their own, which the HBA API
// loader and the stand-ins read in place of the fixed files. The loader's
// tables are reset at both ends; the object holds both stand-ins loaded. Only while no thread is inside the
// loader.
class FakeHbaLibraries {
public:
    FakeHbaLibraries();
    ~FakeHbaLibraries();
    FakeHbaLibraries(const FakeHbaLibraries&) = delete;
    FakeHbaLibraries& operator=(const FakeHbaLibraries&) = delete;

    // The path of stand-in a or b.
    static std::string library(char tag);
    // The vendor-library list's text; list("a", "b") lists those stand-ins.
    void listText(const std::string& text);
    void list(const std::string& tags);
    void removeList();
    std::string listPath() const { return dir.file("hba.conf"); }
    // The scenario's text (fake_hba.h); replaced whole, so a library never
    // reads half of it.
    void scenario(const std::string& text);

    // A stand-in's counters since the object was made.
    fakehba_calls calls(char tag) const;

private:
    TempDir dir;
    void* held[2] = {};
};

}  // namespace tyx::test
