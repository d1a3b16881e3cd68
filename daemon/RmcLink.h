#pragma once

#include <string>

namespace tyx {

// The daemon's two uses of the RMC link. Each makes an IPMI connection for
// the call and waits for the IPMI mutex, so the caller must hold no lock that
// a transfer or a poll could be waiting behind (the aggregator's included).

// Delivers one RMC CLI command with its text payload: 0 when delivered, 1
// when it failed (the link logs why).
int transferToRmc(const std::string& command, const std::string& payload);

// One doorbell poll: true when the RMC asks for an inventory push.
bool pollRmcDoorbell();

}  // namespace tyx
