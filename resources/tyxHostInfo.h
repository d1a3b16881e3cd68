/*
 * Carries the collected facts about a host: its system texts, memory and addresses in one record,
 * and the details of the collection in a separate one. Memory and addresses are small objects held
 * inside the host record; they are written through its setters and read through const references.
 * Strings start empty and numbers at 0, so an unfilled field looks the same as one set to that
 * value. Nothing is validated or locked here.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Total and free memory of the host, in GiB.
class tyxHostMemorySummary {
public:
    // The value is stored as given, so the caller converts first: 17179869184 bytes divided by
    // 1073741824 is 16.0.
    void setTotalSystemMemGiB(double value) { totalGiB = value; }
    double getTotalSystemMemGiB() const { return totalGiB; }
    void setTotalFreeSystemMemGiB(double value) { freeGiB = value; }
    double getTotalFreeSystemMemoryGiB() const { return freeGiB; }

private:
    double totalGiB = 0.0;
    double freeGiB = 0.0;
};

// The host's IPv4 address texts, in interface order.
class tyxHostIPv4Addresses {
public:
    // Replaces the whole list and does not append; an empty list clears the earlier addresses.
    void setIPv4Address(std::vector<std::string> list) { addresses = std::move(list); }
    // Copies the vector, so the result stays valid after the record changes or is gone.
    std::vector<std::string> getIPv4Address() const { return addresses; }

private:
    std::vector<std::string> addresses;
};

// One host record. The crash-kernel, kdump, software and schema fields are
// part of the record but nothing fills or reads them.
class tyxHostOSInfo {
public:
    void setHostName(std::string value) { hostName = std::move(value); }
    std::string getHostName() const { return hostName; }
    void setOSName(std::string value) { osName = std::move(value); }
    std::string getOSName() const { return osName; }
    void setOSVersion(std::string value) { osVersion = std::move(value); }
    std::string getOSVersion() const { return osVersion; }
    void setOSDescription(std::string value) { osDescription = std::move(value); }
    std::string getOSDescription() const { return osDescription; }
    // Stored as a bare number; no table or enum here limits it or ties it to the name set by
    // setOSName.
    void setOSType(int32_t value) { osType = value; }
    int32_t getOSType() const { return osType; }
    void setCrashKernelMemBytes(int64_t value) { crashKernelMemBytes = value; }
    int64_t getCrashKernelMemBytes() const { return crashKernelMemBytes; }
    void setKernelCmdLine(std::string value) { kernelCmdLine = std::move(value); }
    std::string getKernelCmdLine() const { return kernelCmdLine; }
    void setCrashKernelCmd(std::string value) { crashKernelCmd = std::move(value); }
    std::string getCrashKernelCmd() const { return crashKernelCmd; }
    void setCrashkernelLoaded(std::string value) { crashKernelLoaded = std::move(value); }
    std::string getCrashkernelLoaded() const { return crashKernelLoaded; }
    void setKDumpSvcsEnabled(std::string value) { kdumpSvcsEnabled = std::move(value); }
    std::string getKDumpSvcsEnabled() const { return kdumpSvcsEnabled; }
    void setKDumpSvcsStatus(std::string value) { kdumpSvcsStatus = std::move(value); }
    std::string getKDumpSvcsStatus() const { return kdumpSvcsStatus; }
    void setListOfSoftwaresInstalled(std::string value) { softwareInstalled = std::move(value); }
    std::string getListOfSoftwaresInstalled() const { return softwareInstalled; }
    void setTyxSwVersion(std::string value) { tyxSwVersion = std::move(value); }
    std::string getTyxSwVersion() const { return tyxSwVersion; }
    void setTelemetrySchemaVersion(std::string value) { telemetrySchemaVersion = std::move(value); }
    std::string getTelemetrySchemaVersion() const { return telemetrySchemaVersion; }

    // Both parameters are doubles, so swapped arguments still compile: total comes first, then
    // free. Free is not compared with total.
    void setOSMemorySummary(double total, double free)
    {
        memorySummary.setTotalSystemMemGiB(total);
        memorySummary.setTotalFreeSystemMemGiB(free);
    }
    // The reference points into this record. It shows later changes and must not be used after the
    // record is destroyed, so copy the summary if it has to outlive the record or a lock around
    // it.
    const tyxHostMemorySummary& getOSMemorySummary() const { return memorySummary; }
    void setIPv4Addresses(std::vector<std::string> list) { addresses.setIPv4Address(std::move(list)); }
    // The same lifetime rule holds for this reference, but the list that getIPv4Address returns
    // from it is a copy.
    const tyxHostIPv4Addresses& getIPv4Addresses() const { return addresses; }

private:
    std::string hostName;
    std::string osName;
    std::string osVersion;
    std::string osDescription;
    // The numbers need their initializers, since a default-made record would otherwise hold
    // indeterminate values.
    int32_t osType = 0;
    int64_t crashKernelMemBytes = 0;
    std::string kernelCmdLine;
    std::string crashKernelCmd;
    std::string crashKernelLoaded;
    std::string kdumpSvcsEnabled;
    std::string kdumpSvcsStatus;
    std::string softwareInstalled;
    std::string tyxSwVersion;
    std::string telemetrySchemaVersion;
    // Held by value, so copying a host record copies its memory figures and address list too, and
    // the two records share nothing.
    tyxHostMemorySummary memorySummary;
    tyxHostIPv4Addresses addresses;
};

// How and when the host data was collected.
class tyxCollectionInfo {
public:
    void setCollectionType(std::string value) { collectionType = std::move(value); }
    std::string getCollectionType() const { return collectionType; }
    void setCollectionFrequencyMin(int32_t value) { frequencyMin = value; }
    int32_t getCollectionFrequencyMin() const { return frequencyMin; }
    // Kept as ready-made text; its format is not checked, and setting it does not touch the type
    // or the frequency.
    void setLastCollection(std::string value) { lastCollection = std::move(value); }
    std::string getLastCollection() const { return lastCollection; }

private:
    std::string collectionType;
    int32_t frequencyMin = 0;
    std::string lastCollection;
};
