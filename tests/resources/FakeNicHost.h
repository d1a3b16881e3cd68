#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/internal/PlatformCheckSeam.h"
#include "resources/internal/NicSeam.h"
#include "tests/hardware/PhysLocScenario.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/ShellText.h"
#include "tests/support/TempDir.h"

namespace tyx::test {

// A host of the given platform family whose GeoID map holds the onboard LAN
// at 0000:3b:00.0 (r001u01p0i00) and slot 1 at 0000:5d:00.0 (r001u01p1i01).
inline void startNicPlatform(const std::string& family = "7311PID05050001")
{
    startPlatform(SmbiosBuilder()
                      .systemInfo(1, family)
                      .slot(2, "PCIe Slot 1 r001u01p1i01", 0, 0x5d, 0x00)
                      .onboardDevice(3, "Onboard LAN r001u01p0i00", 0x85, 0, 0x3b, 0x00));
}

// The ESXi commands of the Ethernet manager on a scripted runner, with the
// outputs given here, the redirects into the scratch files under root/tmp
// and the greps, cat and awk over those files as the shell would run them.
class FakeNicHost {
public:
    FakeNicHost(FakeCommandRunner& runner, const TempDir& root)
        : shell(runner)
        , tmp(root.file("tmp"))
    {
        shell.onRun(
            "localcli hardware pci list > " + hwList(), 0, [this] { write(hwList(), pciText, false); });
        shell.onRun(
            "localcli network nic list >> " + nicList(), 0, [this] { write(nicList(), listText, true); });
        linkCheck(0);
        shell.answerFrom(
            "grep \"Firmware Version\" " + details(), [this] { return grep(details(), "Firmware Version"); });
        shell.answerFrom("grep \"Cable \" " + details(), [this] { return grep(details(), "Cable "); });
    }

    ~FakeNicHost() { platformCheckAccess::setInstallRoot(""); }
    FakeNicHost(const FakeNicHost&) = delete;
    FakeNicHost& operator=(const FakeNicHost&) = delete;

    // A fresh Brin host under root: its install directory, no Ethernet
    // state, the platform, and the PCI list written as the manager's init
    // writes it.
    void start(const std::string& pciText, const std::vector<std::string>& addresses)
    {
        std::filesystem::create_directories(tmp);
        platformCheckAccess::setInstallRoot(std::filesystem::path(tmp).parent_path().string());
        resetNicStateForTest();
        startNicPlatform();
        pciList(pciText, addresses);
        shell.run("localcli hardware pci list > " + hwList());
    }

    std::string hwList() const { return tmp + "/tyx_hwlist.txt"; }
    std::string nicList() const { return tmp + "/tyx_niclist.txt"; }
    std::string details() const { return tmp + "/tyx_nicAddDetails.txt"; }

    static std::string nicGet(const std::string& name) { return "localcli network nic get -n " + name; }
    std::string nicGetCommand(const std::string& name) const { return nicGet(name) + " >> " + details(); }
    std::string subsystemCommand(const std::string& pci) const
    {
        return "cat " + hwList() + " | awk '/" + pci + "/,/^$/' | grep -e SubVendor -e SubDevice";
    }

    // "localcli hardware pci list"; the subsystem-id pipeline is answered
    // for the addresses given.
    void pciList(const std::string& text, const std::vector<std::string>& addresses)
    {
        pciText = text;
        for (const std::string& pci : addresses)
            shell.answerFrom(subsystemCommand(pci), [this, pci] { return subsystemLines(pci); });
    }
    // "localcli network nic list" and the exit status of the listing.
    void nicListing(const std::string& text, int status = 0)
    {
        listText = text;
        shell.onRun("localcli network nic list >> " + nicList(), status,
            [this] { write(nicList(), listText, true); });
    }
    // The exit status of the link check's pipeline over the NIC list.
    void linkCheck(int status)
    {
        shell.onRun("localcli network nic list | /usr/bin/awk '{print$1, $5}' >>" + nicList(), status,
            [this] { write(nicList(), awkColumns1And5(listText), true); });
    }
    // "localcli network nic get -n name".
    void nicDetails(const std::string& name, const std::string& text)
    {
        shell.onRun(nicGetCommand(name), 0, [this, text] { write(details(), text, true); });
    }

private:
    static void write(const std::string& path, const std::string& text, bool append)
    {
        std::ofstream(path, append ? std::ios::app | std::ios::binary : std::ios::trunc | std::ios::binary)
            << text;
    }
    static std::string grep(const std::string& path, const std::string& pattern)
    {
        return grepLines(readFile(path), { pattern });
    }
    std::string subsystemLines(const std::string& pci) const
    {
        return grepLines(awkRange(readFile(hwList()), pci), { "SubVendor", "SubDevice" });
    }

    FakeCommandRunner& shell;
    std::string tmp;
    std::string pciText;
    std::string listText;
};

}  // namespace tyx::test
