#pragma once

#include <string>

#include "core/platformCheck.h"

// The Ethernet manager's scratch files under the install directory.
namespace tyx::nic {

// "localcli hardware pci list", written once when the manager's thread starts.
inline std::string hardwareListPath()
{
    return platformCheck::getDirectoryPath() + "/tmp/tyx_hwlist.txt";
}

// One interface's "localcli network nic get" output, within one probe.
inline std::string detailsPath()
{
    return platformCheck::getDirectoryPath() + "/tmp/tyx_nicAddDetails.txt";
}

// The NIC list of one listing or link check.
inline std::string nicListPath()
{
    return platformCheck::getDirectoryPath() + "/tmp/tyx_niclist.txt";
}

}  // namespace tyx::nic
