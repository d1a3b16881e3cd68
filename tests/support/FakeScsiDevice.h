#pragma once

#include <scsi/sg.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/internal/DeviceIoSeam.h"

namespace tyx::test {

// What a fake disk answers to one SG_IO request.
struct ScsiReply {
    std::vector<uint8_t> data;  // written to the data buffer (at most dxfer_len bytes)
    bool setResid = false;      // resid: dxfer_len minus the bytes written, unless set
    int resid = 0;
    unsigned info = 0;
    uint8_t status = 0;
    uint8_t maskedStatus = 0;
    uint16_t hostStatus = 0;
    uint16_t driverStatus = 0;
    std::vector<uint8_t> sense;  // written to the sense buffer (at most mx_sb_len bytes)
    int sbLenWr = -1;            // sense.size() unless set
    int ioctlResult = 0;         // below zero: the ioctl fails with errno error
    int error = 0;

    // A good completion carrying data.
    static ScsiReply good(std::vector<uint8_t> data);
    // CHECK CONDITION with sense data (check flag, status 02h, driver sense).
    static ScsiReply checkCondition(std::vector<uint8_t> sense);
    // The ioctl itself fails.
    static ScsiReply ioctlFailure(int error);
};

// One SG_IO request as the fake received it.
struct SgCall {
    std::string node;
    std::vector<uint8_t> cdb;
    int interfaceId = 0;
    int dxferDirection = 0;
    unsigned char mxSbLen = 0;
    unsigned dxferLen = 0;
    unsigned timeout = 0;
    bool dataZeroed = false;   // the data buffer was all zeros on entry
    bool senseZeroed = false;  // so was the sense buffer
};

// One other ioctl (a CSMI request) as the fake received it.
struct ControlCall {
    std::string node;
    unsigned long code = 0;
    std::vector<uint8_t> block;  // the block's first blockBytes bytes on entry
};

// The device I/O seam's fake while it lives: device nodes are fake disks
// (or control nodes) added by path; each answers exact command blocks, with
// their data length and time-out, from the replies a test wrote. A request
// it has no answer for, a descriptor it did not open, or a request header
// that is not the one every query sends is a test failure. One at a time;
// its calls may come from several threads (a test may change a reply
// while a storage worker queries).
class FakeScsiDevice : public DeviceIo {
public:
    static constexpr std::size_t blockBytes = 64;

    FakeScsiDevice();
    ~FakeScsiDevice() override;
    FakeScsiDevice(const FakeScsiDevice&) = delete;
    FakeScsiDevice& operator=(const FakeScsiDevice&) = delete;

    // A node that open finds; an open of any other fails with ENOENT.
    void addNode(const std::string& node);
    // addNode, then open it read-write: the descriptor a query is given.
    int openDisk(const std::string& node);
    // The reply of node to SG_IO requests with exactly this command block.
    void answer(const std::string& node, std::vector<uint8_t> cdb, unsigned dxferLen, ScsiReply reply,
        unsigned timeout = 60000);
    // The result of every other ioctl on node (0 by default).
    void answerControl(const std::string& node, int result, int error = 0);
    // Every later open of node fails with error (0 ends the failures).
    void failOpens(const std::string& node, int error);

    std::vector<SgCall> sgCalls() const;
    std::vector<ControlCall> controlCalls() const;
    std::vector<int> openFlags() const;
    int opens() const;
    int closes() const;
    // Descriptors opened and not closed yet.
    int stillOpen() const;

    int open(const char* path, int openFlags) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    int close(int fd) override;

private:
    struct Answer {
        std::vector<uint8_t> cdb;
        unsigned dxferLen;
        unsigned timeout;
        ScsiReply reply;
    };
    struct Node {
        std::vector<Answer> answers;
        int controlResult = 0;
        int controlError = 0;
        int openError = 0;
    };
    int sgIo(const std::string& node, sg_io_hdr_t& header);

    mutable std::mutex mutex;
    std::map<std::string, Node> nodes;
    std::map<int, std::string> openNodes;
    int nextFd = 100;
    int closed = 0;
    std::vector<int> flags;
    std::vector<SgCall> sg;
    std::vector<ControlCall> controls;
};

}  // namespace tyx::test
