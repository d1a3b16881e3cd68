#pragma once

#include <string>

#include "tests/support/FakeScsiDevice.h"

namespace tyx::test {

// A SAS disk as the generic controller's identity and status steps ask it.
struct SasDisk {
    int protocol = 6;             // identifier of the protocol-specific port mode page
    int rotation = 15000;         // medium rotation rate of VPD page B1h (1: SSD)
    int wear = 1;                 // Solid State Media page indicator; -1: another page answers
    bool temperaturePage = true;  // false: the Temperature page is rejected
    int temperature = 32;
    int maxTemperature = 60;      // -1: the page carries no reference temperature
    int unitTemperature = 33;     // of the Informational Exceptions page
    unsigned exceptionCode = 0;   // its additional sense code * 256 + qualifier
    bool exceptionsFail = false;  // the Informational Exceptions page is rejected
};

// A SATA disk behind a SAS controller (its sysfs vendor text "ATA     ").
struct SataDisk {
    std::string serial = "S3Z8NB0K123456";
    std::string model = "SAMSUNG MZ7LH480HAHQ-00005";
    std::string firmware = "HXT7404Q";
    bool identifyFails = false;
    unsigned rotation = 1;            // IDENTIFY word 217
    unsigned capabilities = 0x050E;   // word 76, Serial ATA capabilities
    unsigned majorRevision = 0x07F0;  // word 80 (ACS-2 and later)
    int wear = 4;                     // Solid State Statistics page (07h)
    bool wearRejected = false;
    int temperature = 31;  // Temperature Statistics page (05h)
    int maxTemperature = 70;
    bool temperatureRejected = false;
    int errors = 0;  // Extended Comprehensive SMART error log index
    bool errorLogFails = false;
};

// The replies node gives to every command of those steps; a later call
// replaces them.
void answerSasDisk(FakeScsiDevice& device, const std::string& node, const SasDisk& disk);
void answerSataDisk(FakeScsiDevice& device, const std::string& node, const SataDisk& disk);

// Sense data of a rejected command: ILLEGAL REQUEST.
ScsiReply rejectedCommand();

}  // namespace tyx::test
