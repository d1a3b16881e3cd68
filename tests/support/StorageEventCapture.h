#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "tests/support/FakeCommandRunner.h"
#include "tests/support/FakeHostApi.h"
#include "tests/support/RmcTransferCapture.h"

namespace tyx::test {

// The event road to the RMC for the life of the object, with the first-push
// gate open and a scripted host (no command or interface of this machine is
// read): every delivered event document, parsed.
class StorageEventCapture {
public:
    StorageEventCapture();
    ~StorageEventCapture();
    StorageEventCapture(const StorageEventCapture&) = delete;
    StorageEventCapture& operator=(const StorageEventCapture&) = delete;

    // The documents delivered so far ("MPEventGen"), in order.
    std::vector<Json::Value> events() const;
    // Their "ID"s.
    std::vector<int> ids() const;
    // Their "PhysicalLocation"s (empty where there is none).
    std::vector<std::string> locations() const;
    RmcTransferCapture& rmc() { return transfers; }
    // The process's command runner while the object lives, for the test's
    // own commands.
    FakeCommandRunner& shellCommands() { return shell; }

private:
    FakeHostApi host;
    FakeCommandRunner shell;
    RmcTransferCapture transfers;
};

}  // namespace tyx::test
