#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <string>
#include <utility>
#include <vector>

// The utility class of the core services. Callers make an object on the spot
// and call its operations; the state lives in class-wide storage (the OS
// caches, the IPv4 addresses, the boot time, the platform family and the
// GeoID and Fibre Channel maps), so every object sees the same state.
class tyxUtils {
public:
    // Host identity and IPv4 addresses.

    // uname's node name; a single blank on failure.
    std::string readHostName();
    // System name, node name, release, version and machine joined by blanks;
    // a single blank on failure.
    std::string readHostOSDescription();
    // The OS version / product name from localcli, cached once it was found.
    std::string readHostOSVersion();
    std::string readHostOSName();
    // Writes the OS type code 104; always true.
    bool getOSType(int* type);
    // A valid dotted-decimal IPv4 address other than "0.0.0.0".
    bool is_ipv4_address(const std::string& address);
    // The host's IPv4 addresses in the system's order, loopback left out;
    // refreshes the auxiliary address.
    std::vector<std::string> getIPAddresses();
    // The first address (or "127.0.0.1") becomes the primary one; always true.
    bool setPrimaryIPAddress(std::vector<std::string> addresses);
    // The primary address, established on first use.
    std::string getPrimaryIPAddress();
    // Reads the addresses and makes the first one primary.
    std::vector<std::string> updateAndFetchIPAddresses();

    // Time texts, boot and shutdown times.

    // Local time as "%F %T" (the event time text).
    std::string getTime();
    // Local time as "Mon D HH:MM:SS" with English month names (the log date text).
    std::string getDateTime();
    // The local time zone's abbreviation now.
    std::string getTimeZone();
    // Seconds since the epoch of a "YYYY-MM-DD?HH:MM:SS..." text read as local
    // time; 0 for a text of 19 characters or fewer.
    int64_t toEpoc(std::string text);
    // result = a - b.
    void diffTimespec(const struct timespec& a, const struct timespec& b, struct timespec& result);
    void setSystemCurrentBootTime(int64_t seconds);
    int64_t getSystemCurrentBootTime();
    void setCacheRefreshTimeInterval(int64_t value);
    int64_t getCacheRefreshTimeInterval();
    // The host's last shutdown / last two boots from its summary log; 0 on
    // success, -1 on failure (out-values then unchanged).
    int fetchSystemShutdownTime(int64_t& time);
    int fetchSystemBootTime(int64_t& latest, int64_t& previous);
    // Asks the host to save its configuration; failures are only logged.
    void synchronizePersistentStorage();

    // File, directory and text utilities.

    std::string getLineFromFile(const char* path, std::string text);
    void trimExtraSpaces(std::string input, std::string& output);
    std::string getSubStr(std::string start, std::string end, std::string text);
    std::string getErrorDescription(int number);
    int getPCIString(std::string adapter, std::string& pci);
    int dirList(std::string path, std::list<std::string>& names);
    int dirListIB(std::string path, std::list<std::string>& names);
    int dirPciList(std::string path, std::list<std::string>& names);
    int dirListNvmeNameSpaces(std::string path, std::string prefix, std::list<std::string>& names);

    // Platform family and GeoID map.

    void initializeSMBIOS();
    void setPlatformFamily();
    // Computed once per process, even when it comes out empty.
    std::string getPlatformFamily();
    void initGeoIDMap();
    std::string getGeoIDFromDesignation(std::string designation);
    // The GeoID of a PCI address text ("%04x:%02x:%02x.%x"), or "NotAvailable".
    std::string getGeoIDStr(std::string pci);
    // The GeoID's numeric fields by the platform's pattern, or an empty list.
    std::vector<std::string> getGeoIDInfo(std::string pci);
    void printGeoIDMap();

    // Fibre Channel adapter maps.

    void initFcInfoMap();
    void initFcNameMap();
    bool OsNameInHardwarePciList(std::string name);
    std::pair<std::string, std::string> getFcGeoIDPciStr(std::string name);
    std::string getFcPciStr(std::string name);
    std::string getFcOsDevicename(std::string node);
    std::vector<std::string> getFcGeoIDInfo(std::string name);
    void printFcInfoMap();
    void printFcNameMap();

private:
    int64_t refreshInterval = 0;
};
