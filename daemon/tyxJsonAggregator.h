#pragma once

// Assembles the inventory document and pushes it to the RMC. Only the
// requests of the resource managers are declared here.
class tyxJsonAggregator {
public:
    // The process-wide aggregator, created on first use (thread-safe).
    static tyxJsonAggregator* getInstance();
    // true asks for an inventory push and returns at once, calling nothing
    // of the resource managers, so a caller may hold its own locks; false
    // starts the push thread.
    void sendInventory(bool request);
};
