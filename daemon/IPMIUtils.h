#pragma once

#include <mutex>
#include <string>

namespace ipmi {

// Response data of Get Device ID (the bytes after the completion code).
struct _GET_DEVICE_ID {
    unsigned char deviceId;
    unsigned char deviceRevision;
    unsigned char firmwareRevisionMajor;
    unsigned char firmwareRevisionMinor;
    unsigned char ipmiVersion;
    unsigned char additionalDeviceSupport;
    unsigned char manufacturerId[3];
    unsigned char productId[2];
    unsigned char auxiliaryFirmwareRevision[4];
};
static_assert(sizeof(_GET_DEVICE_ID) == 15);

// Response data of Get BT Interface Capabilities.
struct _GET_BMC_CAPABILITIES {
    unsigned char outstandingRequests;
    unsigned char inputBufferSize;
    unsigned char outputBufferSize;
    unsigned char responseTimeSeconds;
    unsigned char recommendedRetries;
};
static_assert(sizeof(_GET_BMC_CAPABILITIES) == 5);

// How the driver answered an exchange: the completion code and the received
// data length, which counts the completion code.
struct ReplyStatus {
    unsigned char completionCode = 0;
    unsigned int length = 0;
};

// One connection to the IPMI system interface (/dev/ipmi0), open for the
// life of the object. One thread uses an object from start to end.
class IPMIUtils {
public:
    // Opens the device; when it is missing, loads the IPMI modules, makes the
    // node and tries once more (up to 12 commands and 6 seconds). A failed
    // opening is silent and leaves every execute failing.
    IPMIUtils();
    virtual ~IPMIUtils();
    IPMIUtils(const IPMIUtils&) = delete;
    IPMIUtils& operator=(const IPMIUtils&) = delete;

    // One request to the BMC and its response: true when a response arrived,
    // whatever its completion code. Copies min(L, capacity) bytes from after
    // the completion code into response (L counts the completion code, bytes
    // past the received data read as zero); the rest of response is left
    // alone. lun is not used. When status is given it receives the completion
    // code and L. Takes no lock.
    bool execute(unsigned char netfn, unsigned char cmd, unsigned char lun, const unsigned char* data,
        const unsigned char& dataLength, unsigned char* response, const unsigned char& capacity,
        ReplyStatus* status = nullptr);

    // Delivers one RMC CLI command with its text payload: 0 when delivered,
    // 1 when it failed (logged). Holds mlock for the whole command on a
    // connection of its own; this object's connection is not used.
    int RMC_CLI_Cmd_Execution(const std::string& command, const std::string& payload);

    // One chunked transfer on this connection, without mlock: 1 when every
    // packet was exchanged or the RMC stopped the transfer with a status
    // above 2, 0 when an exchange failed, -1 when nothing could be sent. The
    // outputs are written only on a failed exchange or a stop.
    int RMC_CLI_Exec(const std::string& command, const std::string& payload,
        unsigned char* transferStatus = nullptr, unsigned char* exitStatus = nullptr);

    // One doorbell poll on this connection, holding mlock around its one
    // exchange: true when the RMC's reply asks for an inventory push.
    bool checkIPMIDBRequest();

    // Doorbell request of kind 1 (command 0x81) or 2 (0x82) on this
    // connection, under mlock: what checkIPMIBuffer makes of the reply, or 0
    // (logged) for another kind or a failed exchange.
    int checkIPMIDBGenericRequest(int kind);

    // Judges a 254-byte doorbell reply. Kind 1: 1 when its text holds
    // "WriteInventory", else 0. Kind 2: 1 when its first four bytes read 1
    // (little-endian), else 2. Any other kind: 0.
    int checkIPMIBuffer(int kind, const unsigned char* reply);

    // Serialises every RMC transfer and doorbell poll of the process.
    static std::mutex mlock;

private:
    int fd = -1;
};

// Get Device ID on a connection of its own; fills record. True when a
// response arrived.
bool GetDeviceIdInfo(_GET_DEVICE_ID& record);

// Get BT Interface Capabilities on a connection of its own; fills record.
bool GetCapabilities(_GET_BMC_CAPABILITIES& record);

// The OEM partition request on a connection of its own: 1 when a response
// arrived with bit 0 of its first byte set, else 0. The argument is not used.
int GetPartitionId(unsigned int partition);

}  // namespace ipmi
