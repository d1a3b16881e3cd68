#pragma once

#include <string>

namespace tyx::test {

// The simulated management library as the binding loads it (by its bare
// name, through LD_LIBRARY_PATH), reached through its control functions.
// Construction resets the simulation and the binding's class-wide state.
class StoreLibSim {
public:
    StoreLibSim();
    ~StoreLibSim();
    StoreLibSim(const StoreLibSim&) = delete;
    StoreLibSim& operator=(const StoreLibSim&) = delete;

    // Applies each line of text; a refused line fails the test.
    void control(const std::string& text);
    long query(const std::string& name);
    bool waitIdle(int timeoutMs = 10000);

private:
    void* handle = nullptr;
    int (*controlLine)(const char*) = nullptr;
    long (*queryName)(const char*) = nullptr;
    int (*waitForIdle)(int) = nullptr;
};

// Two controllers with drives and volumes (serials "SV0A", "SV1B"), as many
// tests start from.
extern const char* const twoControllers;

}  // namespace tyx::test
