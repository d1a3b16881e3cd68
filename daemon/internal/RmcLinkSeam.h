#pragma once

#include <functional>
#include <string>

namespace tyx {

// Test seam: transferToRmc hands every command to transfer, which answers 0
// (delivered) or 1 (failed). An empty function restores the IPMI link.
using RmcTransfer = std::function<int(const std::string& command, const std::string& payload)>;
void setRmcTransfer(RmcTransfer transfer);

// Test seam: pollRmcDoorbell answers what poll answers. An empty function
// restores the IPMI link.
using DoorbellPoll = std::function<bool()>;
void setDoorbellPoll(DoorbellPoll poll);

}  // namespace tyx
