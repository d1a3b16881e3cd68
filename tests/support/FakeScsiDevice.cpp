/*
 * Plays SCSI disks behind the device I/O seam, which the constructor claims and the destructor
 * releases. A test scripts replies per node path; open() turns a path into a descriptor, and
 * ioctl() uses that descriptor to find the node again. SG_IO requests go on to sgIo(), which logs
 * the request, checks its header and allocation length, and then copies the matching reply into
 * the caller's buffers. Other requests are logged and get the node's control result. One mutex
 * guards the scripts, the logs and the descriptor table.
 */
#include "tests/support/FakeScsiDevice.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace tyx::test {
namespace {

bool allZero(const void* buffer, std::size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // A null buffer counts as zeroed, and the short-circuit keeps all_of from reading through it.
    return buffer == nullptr || std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0; });
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char byte[4];
    for (uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        text += byte;
    }
    return text;
}

// The most a command block lets the device send, for the commands the
// queries use; none for others.
std::optional<std::size_t> allocationLength(const std::vector<uint8_t>& cdb)
{
    // Reads a big-endian field: bytes 02 00 give 2 << 8 | 0 = 512. Positions past the end of a
    // short block are skipped, so the read stays in bounds.
    auto be = [&](std::size_t from, std::size_t count) {
        std::size_t value = 0;
        for (std::size_t i = from; i < from + count && i < cdb.size(); ++i)
            value = value << 8 | cdb[i];
        return value;
    };
    if (cdb.empty())
        return std::nullopt;
    switch (cdb[0]) {
    case 0x12:  // INQUIRY
        return be(3, 2);
    case 0x1A:  // MODE SENSE(6)
        return be(4, 1);
    case 0x5A:  // MODE SENSE(10)
    case 0x4D:  // LOG SENSE
    case 0x37:  // READ DEFECT DATA(10)
        return be(7, 2);
    case 0x25:  // READ CAPACITY(10)
        // This command has no allocation length field; its reply is a fixed 8 bytes.
        return 8;
    case 0x9E:  // SERVICE ACTION IN(16)
        return be(10, 4);
    case 0x85:  // ATA PASS-THROUGH(16), length in 512-byte blocks from COUNT
        // The size test comes first because bytes 2 and 6 are read after it. The low bits 110 of
        // byte 2 mean that the length is in the count field and is measured in blocks, so a count
        // of 1 allows 512 bytes.
        return cdb.size() > 6 && (cdb[2] & 0x07) == 0x06 ? std::optional<std::size_t>(be(6, 1) * 512)
                                                         : std::nullopt;
    default:
        return std::nullopt;
    }
}

}  // namespace

ScsiReply ScsiReply::good(std::vector<uint8_t> data)
{
    ScsiReply reply;
    reply.data = std::move(data);
    return reply;
}

ScsiReply ScsiReply::checkCondition(std::vector<uint8_t> sense)
{
    ScsiReply reply;
    reply.info = SG_INFO_CHECK;
    reply.status = 0x02;
    // The masked status is the status byte shifted right by one, 0x02 >> 1 = 0x01. ioctlResult
    // stays 0, so the caller learns of the condition only from the header.
    reply.maskedStatus = 0x01;
    reply.driverStatus = 0x08;
    reply.sense = std::move(sense);
    return reply;
}

ScsiReply ScsiReply::ioctlFailure(int error)
{
    ScsiReply reply;
    reply.ioctlResult = -1;
    reply.error = error;
    return reply;
}

FakeScsiDevice::FakeScsiDevice()
{
    setDeviceIo(this);
}

FakeScsiDevice::~FakeScsiDevice()
{
    setDeviceIo(nullptr);
}

void FakeScsiDevice::addNode(const std::string& node)
{
    std::lock_guard lock(mutex);
    // Indexing creates the node if it is new and keeps the scripted answers of one that exists.
    nodes[node];
}

int FakeScsiDevice::openDisk(const std::string& node)
{
    // addNode() and open() each take the mutex, which is not recursive, so it must not be held
    // here.
    addNode(node);
    return open(node.c_str(), O_RDWR | O_NONBLOCK);
}

void FakeScsiDevice::answer(
    const std::string& node, std::vector<uint8_t> cdb, unsigned dxferLen, ScsiReply reply, unsigned timeout)
{
    std::lock_guard lock(mutex);
    auto& answers = nodes[node].answers;
    // An earlier answer with the same key is removed first; sgIo() takes the first match, so the
    // old reply would otherwise hide the new one.
    std::erase_if(answers,
        [&](const Answer& a) { return a.cdb == cdb && a.dxferLen == dxferLen && a.timeout == timeout; });
    answers.push_back({ std::move(cdb), dxferLen, timeout, std::move(reply) });
}

void FakeScsiDevice::answerControl(const std::string& node, int result, int error)
{
    std::lock_guard lock(mutex);
    nodes[node].controlResult = result;
    nodes[node].controlError = error;
}

void FakeScsiDevice::failOpens(const std::string& node, int error)
{
    std::lock_guard lock(mutex);
    nodes[node].openError = error;
}

std::vector<SgCall> FakeScsiDevice::sgCalls() const
{
    std::lock_guard lock(mutex);
    return sg;
}

std::vector<ControlCall> FakeScsiDevice::controlCalls() const
{
    std::lock_guard lock(mutex);
    return controls;
}

std::vector<int> FakeScsiDevice::openFlags() const
{
    std::lock_guard lock(mutex);
    return flags;
}

int FakeScsiDevice::opens() const
{
    std::lock_guard lock(mutex);
    return static_cast<int>(flags.size());
}

int FakeScsiDevice::closes() const
{
    std::lock_guard lock(mutex);
    return closed;
}

int FakeScsiDevice::stillOpen() const
{
    std::lock_guard lock(mutex);
    return static_cast<int>(openNodes.size());
}

int FakeScsiDevice::open(const char* path, int openFlags)
{
    std::lock_guard lock(mutex);
    // Recorded before the lookup, so opens() and openFlags() include failed attempts.
    flags.push_back(openFlags);
    auto node = path == nullptr ? nodes.end() : nodes.find(path);
    if (node == nodes.end()) {
        errno = ENOENT;
        return -1;
    }
    if (node->second.openError != 0) {
        errno = node->second.openError;
        return -1;
    }
    openNodes[nextFd] = path;
    // Numbers rise from 100 and are not reused, so a second close of a descriptor is caught even
    // after later opens.
    return nextFd++;
}

int FakeScsiDevice::close(int fd)
{
    std::lock_guard lock(mutex);
    ++closed;
    if (openNodes.erase(fd) == 0) {
        ADD_FAILURE() << "close of descriptor " << fd << ", which the fake did not open";
        errno = EBADF;
        return -1;
    }
    return 0;
}

int FakeScsiDevice::ioctl(int fd, unsigned long request, void* argument)
{
    std::lock_guard lock(mutex);
    auto open = openNodes.find(fd);
    if (open == openNodes.end()) {
        ADD_FAILURE() << "ioctl on descriptor " << fd << ", which the fake did not open";
        errno = EBADF;
        return -1;
    }
    // sgIo() runs with the mutex already held and must not lock it again.
    if (request == SG_IO)
        return sgIo(open->second, *static_cast<sg_io_hdr_t*>(argument));
    const auto* block = static_cast<const uint8_t*>(argument);
    // Copies a fixed 64 bytes, so the argument of any request other than SG_IO must point to at
    // least that many readable bytes.
    controls.push_back({ open->second, request, std::vector<uint8_t>(block, block + blockBytes) });
    const Node& node = nodes[open->second];
    errno = node.controlError;
    return node.controlResult;
}

int FakeScsiDevice::sgIo(const std::string& nodeName, sg_io_hdr_t& header)
{
    const auto* cdbBytes = static_cast<const uint8_t*>(header.cmdp);
    SgCall call;
    call.node = nodeName;
    call.cdb.assign(cdbBytes, cdbBytes + header.cmd_len);
    call.interfaceId = header.interface_id;
    call.dxferDirection = header.dxfer_direction;
    call.mxSbLen = header.mx_sb_len;
    call.dxferLen = header.dxfer_len;
    call.timeout = header.timeout;
    // Both buffers are examined before a reply is written into them, since the reply would
    // overwrite what the caller sent.
    call.dataZeroed = allZero(header.dxferp, header.dxfer_len);
    call.senseZeroed = allZero(header.sbp, header.mx_sb_len);
    // Logged ahead of the checks, so refused and unexpected commands also show in sgCalls().
    sg.push_back(call);

    // What every query must send.
    EXPECT_EQ(header.interface_id, 'S');
    EXPECT_EQ(header.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(header.mx_sb_len, 32);
    EXPECT_EQ(header.iovec_count, 0);
    EXPECT_EQ(header.flags, 0u);
    EXPECT_TRUE(call.dataZeroed) << "data buffer not zero-filled for " << hex(call.cdb);
    EXPECT_TRUE(call.senseZeroed) << "sense buffer not zero-filled for " << hex(call.cdb);
    // The HBA refuses a command that may send more than the buffer holds
    // (virtio-scsi and the LSI SAS driver end it with a host error before
    // the disk sees it).
    if (auto allowed = allocationLength(call.cdb); allowed && *allowed > header.dxfer_len) {
        // For example, an INQUIRY with 00 FF in bytes 3 and 4 may send 255 bytes, which is refused
        // when dxfer_len is 96.
        ADD_FAILURE() << "command " << hex(call.cdb) << "may send " << *allowed << " bytes into dxfer_len "
                      << header.dxfer_len;
        // The ioctl itself still succeeds and the SCSI status is 0, so only the host status and
        // the check flag show the failure. The buffers are left untouched.
        header.resid = 0;
        header.sb_len_wr = 0;
        header.info = SG_INFO_CHECK;
        header.status = 0;
        header.masked_status = 0;
        header.host_status = 0x07;
        header.driver_status = 0;
        return 0;
    }

    const auto& answers = nodes[nodeName].answers;
    auto found = std::find_if(answers.begin(), answers.end(), [&](const Answer& a) {
        // The length and time-out must match as well as the command bytes, so a query that changes
        // either one is reported as unexpected.
        return a.cdb == call.cdb && a.dxferLen == header.dxfer_len && a.timeout == header.timeout;
    });
    if (found == answers.end()) {
        ADD_FAILURE() << "unexpected command " << hex(call.cdb) << "with dxfer_len " << header.dxfer_len
                      << " and timeout " << header.timeout << " on " << nodeName;
        errno = EINVAL;
        return -1;
    }
    const ScsiReply& reply = found->reply;
    if (reply.ioctlResult < 0) {
        errno = reply.error;
        return reply.ioctlResult;
    }
    // A reply longer than the buffer is cut to dxfer_len. An empty one skips the copy, as its data
    // pointer may be null.
    std::size_t written = std::min<std::size_t>(reply.data.size(), header.dxfer_len);
    if (written > 0)
        std::memcpy(header.dxferp, reply.data.data(), written);
    // A 36-byte reply to a 96-byte request leaves a resid of 60, unless the test set its own
    // value.
    header.resid = reply.setResid ? reply.resid : static_cast<int>(header.dxfer_len - written);
    std::size_t senseWritten = std::min<std::size_t>(reply.sense.size(), header.mx_sb_len);
    if (senseWritten > 0)
        std::memcpy(header.sbp, reply.sense.data(), senseWritten);
    // A scripted length of 0 or more overrides the count of bytes copied, so a test can report a
    // sense length that differs from the data. Otherwise 18 sense bytes report 18, and 40 bytes
    // into a 32-byte buffer report 32.
    header.sb_len_wr
        = static_cast<unsigned char>(reply.sbLenWr >= 0 ? reply.sbLenWr : static_cast<int>(senseWritten));
    header.info = reply.info;
    header.status = reply.status;
    header.masked_status = reply.maskedStatus;
    header.host_status = reply.hostStatus;
    header.driver_status = reply.driverStatus;
    return 0;
}

}  // namespace tyx::test
