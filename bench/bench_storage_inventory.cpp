// One storage rebuild with the whole storage part of the inventory
// document, on the simulated management library scripted as a large host,
// and the compact serialisation of that document as the aggregator sends it.
//   build/default/bin/bench_storage_inventory
// Arguments of each case: controllers, drives, volumes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include <json/value.h>

#include "daemon/JsonText.h"
#include "hardware/internal/DynamicLoaderSeam.h"
#include "storage/SASResourceManager.h"

namespace {

// The daemon loads the library by its bare name; here it comes from the
// build tree whatever LD_LIBRARY_PATH says.
class BuildTreeLoader final : public tyx::DynamicLoader {
public:
    // Only the exact name libstorelib.so is redirected; any other file name goes to the system
    // loader as given.
    void* open(const char* file, int flags) override
    {
        std::string path = std::string(file) == "libstorelib.so" ? TYX_STORELIB_DIR "/libstorelib.so" : file;
        return tyx::systemDynamicLoader().open(path.c_str(), flags);
    }
    void* symbol(void* handle, const char* name) override
    {
        return tyx::systemDynamicLoader().symbol(handle, name);
    }
    int close(void* handle) override { return tyx::systemDynamicLoader().close(handle); }
    const char* error() override { return tyx::systemDynamicLoader().error(); }
};

int (*control)(const char*) = nullptr;
int loadedControllers = 0;

// Scripts a host of the given size into the simulated library through its text commands, after
// removing what the previous call added. False when the library cannot be opened, in which case no
// command has been sent.
bool simulate(int controllers, int drives, int volumes)
{
    // Static, so the address given to setDynamicLoader stays valid after this function returns.
    static BuildTreeLoader loader;
    tyx::setDynamicLoader(&loader);
    if (control == nullptr) {
        void* handle = dlopen(TYX_STORELIB_DIR "/libstorelib.so", RTLD_NOW);
        if (handle == nullptr)
            return false;
        control = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "StoreLibSimControl"));
    }
    char line[512];
    // The library stays loaded between calls, so controllers of an earlier case, or of an earlier
    // run of the same case, would otherwise add to this one.
    for (int c = 0; c < loadedControllers; ++c) {
        std::snprintf(line, sizeof line, "remove ctrl=%d", c);
        control(line);
    }
    // Counts on across controllers, so no two drives of the host share a device number or serial.
    int device = 0;
    for (int c = 0; c < controllers; ++c) {
        std::snprintf(line, sizeof line,
            "controller id=%d serial=SVBENCH%04d firmware=4.680.00-8527 pci=0000:%02x:00.0", c, c, c + 1);
        control(line);
        int first = device;
        // The first controllers take the remainder: 100 drives on 8 controllers give 13 each to
        // controllers 0 to 3 and 12 each to 4 to 7.
        int count = drives / controllers + (c < drives % controllers ? 1 : 0);
        for (int d = 0; d < count; ++d, ++device) {
            std::snprintf(line, sizeof line,
                "pd ctrl=%d dev=%d slot=%d model=TYXD004HA0 revision=N004 serial=WFKB%06d blocks=2344225968",
                c, device, d % 24 + 1, device);
            control(line);
        }
        int perController = volumes / controllers + (c < volumes % controllers ? 1 : 0);
        // A volume takes two neighbouring drives; the count check also keeps the modulus below
        // from being zero.
        for (int v = 0; v < perController && count >= 2; ++v) {
            // The offset is at most count - 2, so member + 1 is still a drive of this controller.
            // With 13 drives the modulus is 12: volumes 0 to 5 start at offsets 0, 2, 4, 6, 8 and
            // 10, and volume 6 starts at 0 again.
            int member = first + (2 * v) % (count - 1);
            std::snprintf(line, sizeof line,
                "ld ctrl=%d target=%d level=1 blocks=2344225968 guid=600605b0%08x%016x members=%d,%d", c, v,
                c, v, member, member + 1);
            control(line);
        }
    }
    loadedControllers = controllers;
    return true;
}

// Each iteration starts from an empty document, so the time covers the cache rebuild, the four
// lists, and both building and freeing the JSON tree.
void RebuildAndDocument(benchmark::State& state)
{
    if (!simulate(int(state.range(0)), int(state.range(1)), int(state.range(2)))) {
        state.SkipWithError("the simulated management library is not built");
        return;
    }
    SASResourceManager* manager = SASResourceManager::getInstance();
    const char* sections[] = { "StorageControllers", "Drives", "Volumes", "StorageEnclosures" };
    size_t drivesListed = 0;
    for (auto _ : state) {
        manager->cacheBuild();
        Json::Value document(Json::objectValue);
        for (int type = 1; type <= 4; ++type) {
            std::vector<Json::Value> list;
            manager->getInventoryJsonObject2(type, list);
            // The section is created by its first append, so a type with an empty list leaves
            // none.
            for (Json::Value& item : list)
                document["HostDataCollection"][sections[type - 1]].append(std::move(item));
        }
        drivesListed = document["HostDataCollection"]["Drives"].size();
        benchmark::DoNotOptimize(document);
    }
    state.counters["drives"] = double(drivesListed);
    // The rate is drives per second and kInvert turns it into seconds per drive: 10 iterations of
    // 1000 drives in 2 s are 5000 per second, so 0.0002 s, or 200 us, each. It divides by the
    // drives asked for, not by drivesListed.
    state.counters["per_drive_us"] = benchmark::Counter(double(state.iterations()) * double(state.range(1)),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Rebuilds the cache and fills the document once, before the timed loop, so that only
// compactJsonText and the release of its string are measured.
void Serialisation(benchmark::State& state)
{
    if (!simulate(int(state.range(0)), int(state.range(1)), int(state.range(2)))) {
        state.SkipWithError("the simulated management library is not built");
        return;
    }
    SASResourceManager* manager = SASResourceManager::getInstance();
    manager->cacheBuild();
    Json::Value document(Json::objectValue);
    const char* sections[] = { "StorageControllers", "Drives", "Volumes", "StorageEnclosures" };
    for (int type = 1; type <= 4; ++type) {
        std::vector<Json::Value> list;
        manager->getInventoryJsonObject2(type, list);
        for (Json::Value& item : list)
            document["HostDataCollection"][sections[type - 1]].append(std::move(item));
    }
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = tyx::compactJsonText(document);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = double(bytes);
}

}  // namespace

BENCHMARK(RebuildAndDocument)
    ->Args({ 8, 100, 64 })
    ->Args({ 8, 1000, 64 })
    ->Args({ 8, 2000, 64 })
    ->Args({ 40, 1000, 64 })
    ->Args({ 40, 10000, 64 })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Serialisation)->Args({ 8, 1000, 64 })->Args({ 40, 10000, 64 })->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
