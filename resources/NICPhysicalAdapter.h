#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "resources/PhyAdapterInventory.h"

// Turns one row of the NIC list into an adapter record: firmware and cable
// type from "localcli network nic get", subsystem ids from the host's PCI
// list (tyx_hwlist.txt), model and part number from them, state and health
// from the link, description and location from the PCI address. Holds no
// data; the subsystem ids it finds are kept for the process, per address.
// Runs only on the Ethernet manager's thread, inside its rebuild: the
// scratch files have fixed names and the cache takes no lock.
class NICPhysicalAdapter {
public:
    // Fills record from row (10 texts: name, PCI address, ..., link,
    // speed, ..., MAC, ...). No failure drops the adapter; always 0.
    int discoverPhyAdapterInventory(PhyAdapterInventory& record, std::vector<std::string> row);
    // Sets version to the interface's firmware version when one is found.
    // Leaves the interface's details in tyx_nicAddDetails.txt for
    // get_adapter_status, unless the name is not one to put into a command.
    void getFWVersion(std::string name, std::string& version);
    // The subsystem vendor and device id texts of the hardware-list block of
    // pci; two empty texts when there are none or pci is not an address.
    std::tuple<std::string, std::string> get_subvendor_subdevice(std::string pci);
    // Sets model when the pair is one of the maker's adapters.
    void getNICModel(std::string vendor, std::string device, std::string& model);
    // The part number of a model name; empty when none is known.
    std::string getPartNumValue(std::string model);
    // 1 running, 2 failed, 3 down, 4 other, from linkStatus and the cable
    // type in tyx_nicAddDetails.txt, which it removes.
    int get_adapter_status(const char* linkStatus);

    // Not called by the inventory.

    // The speed in Mbit/s from sysfs; 0 when it cannot be read.
    int getSpeedMbps(const char* ifname);
    // "XX:XX:XX:XX:XX:XX" (upper case) from the interface's hardware
    // address; empty on failure.
    std::string getMACAddress(std::string ifname);
    // (firmware version, state, health, bus info) from the driver.
    std::tuple<std::string, std::string, std::string, std::string> get_ethtool_info(const char* ifname);
    // (product name, serial number) from lspci.
    std::tuple<std::string, std::string> get_lspci_info(std::string pci);
    // (description, location code) of a PCI address.
    std::tuple<std::string, std::string> getOemValues(std::string pci);
};
