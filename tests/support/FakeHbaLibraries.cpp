#include "tests/support/FakeHbaLibraries.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>

#include "resources/internal/HbaLoaderSeam.h"

namespace tyx::test {

namespace {

constexpr const char* scenarioVariable = "TYX_FAKE_HBA_SCENARIO";

void writeWhole(const std::string& path, const std::string& text)
{
    // The text is written and closed in a neighbouring file, then renamed over path, which
    // replaces it in one step.
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::rename(temporary.c_str(), path.c_str());
}

fakehba_calls* counters(void* handle)
{
    auto get = reinterpret_cast<fakehba_counters_func>(dlsym(handle, "fakehba_counters"));
    return get != nullptr ? get() : nullptr;
}

// Field by field, as the stand-in updates them.
void copyCalls(fakehba_calls& to, fakehba_calls& from)
{
    // Each field is read and written atomically, but the copy as a whole is not one instant if a
    // library is being called meanwhile.
    for (unsigned fakehba_calls::*field :
        { &fakehba_calls::registers, &fakehba_calls::loads, &fakehba_calls::frees, &fakehba_calls::counts,
            &fakehba_calls::names, &fakehba_calls::opens, &fakehba_calls::closes, &fakehba_calls::attributes,
            &fakehba_calls::ports, &fakehba_calls::last_handle })
        __atomic_store_n(&(to.*field), __atomic_load_n(&(from.*field), __ATOMIC_SEQ_CST), __ATOMIC_SEQ_CST);
    __atomic_store_n(
        &to.open_adapters, __atomic_load_n(&from.open_adapters, __ATOMIC_SEQ_CST), __ATOMIC_SEQ_CST);
}

}  // namespace

FakeHbaLibraries::FakeHbaLibraries()
{
    hba::resetLoaderForTest();
    hba::setLibraryListPathForTest(listPath());
    scenario("");
    setenv(scenarioVariable, dir.file("scenario").c_str(), 1);
    // Held, so that their counters outlast a release by the loader.
    for (int i = 0; i < 2; ++i) {
        held[i] = dlopen(library(static_cast<char>('a' + i)).c_str(), RTLD_LAZY | RTLD_LOCAL);
        // dlopen may return a library that was already loaded and has counted calls, so the
        // counters start from zero here.
        if (fakehba_calls* calls = held[i] ? counters(held[i]) : nullptr) {
            fakehba_calls zero {};
            copyCalls(*calls, zero);
        }
    }
}

FakeHbaLibraries::~FakeHbaLibraries()
{
    hba::resetLoaderForTest();
    hba::setLibraryListPathForTest("");
    unsetenv(scenarioVariable);
    for (void* handle : held)
        if (handle != nullptr)
            dlclose(handle);
}

std::string FakeHbaLibraries::library(char tag)
{
    return std::string(TYX_FAKE_HBA_DIR) + "/libfakehba_" + tag + ".so";
}

void FakeHbaLibraries::listText(const std::string& text)
{
    writeWhole(listPath(), text);
}

void FakeHbaLibraries::list(const std::string& tags)
{
    std::string text = "# stand-in vendor libraries\n";
    // Each character is a tag: "ab" writes a line for fakea and a line for fakeb.
    for (char tag : tags)
        text += std::string("fake") + tag + "\t" + library(tag) + "\n";
    listText(text);
}

void FakeHbaLibraries::removeList()
{
    std::remove(listPath().c_str());
}

void FakeHbaLibraries::scenario(const std::string& text)
{
    writeWhole(dir.file("scenario"), text);
}

fakehba_calls FakeHbaLibraries::calls(char tag) const
{
    fakehba_calls snapshot {};
    void* handle = held[tag == 'b' ? 1 : 0];
    if (fakehba_calls* live = handle ? counters(handle) : nullptr)
        copyCalls(snapshot, *live);
    return snapshot;
}

}  // namespace tyx::test
