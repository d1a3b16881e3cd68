/*
 * Carries one SCSI command through SG_IO: the constructor fills the header, issue sends it,
 * complete gets the completion code and holds checks the byte count. The order matters, because
 * transferred_ stays 0 until complete passes it on to be filled.
 */
#include "hardware/internal/SgCommand.h"

#include <cerrno>
#include <cstring>

#include "core/Log.h"
#include "hardware/ScsiTransport.h"
#include "hardware/internal/DeviceIoSeam.h"

namespace tyx::scsi {

SgCommand::SgCommand(std::span<const uint8_t> cdb, uint8_t* data, uint32_t length, unsigned timeoutMs)
{
    std::memset(data, 0, length);
    std::memcpy(cdb_, cdb.data(), cdb.size() < sizeof cdb_ ? cdb.size() : sizeof cdb_);
    header_.interface_id = 'S';
    header_.dxfer_direction = SG_DXFER_FROM_DEV;
    header_.cmd_len = static_cast<unsigned char>(cdb.size());
    header_.mx_sb_len = sizeof sense_;
    header_.dxfer_len = length;
    // The header keeps plain pointers to data, cdb_ and sense_, so data must outlive the command.
    header_.dxferp = data;
    header_.cmdp = cdb_;
    header_.sbp = sense_;
    header_.timeout = timeoutMs;
}

bool SgCommand::issue(int fd, const char* ioctlFailed)
{
    ioctlResult_ = deviceIo().ioctl(fd, SG_IO, &header_);
    // Saved at once, before logging can change errno; it has a meaning only when ioctlResult_ is
    // negative.
    ioctlError_ = errno;
    if (ioctlResult_ >= 0)
        return true;
    if (ioctlFailed != nullptr)
        TYX_LOG_DEBUG(logTag, "%s (%d, %d)", ioctlFailed, ioctlResult_, ioctlError_);
    return false;
}

int SgCommand::complete(const char* caller, const char* commandFailed)
{
    int code = process_scsi_completion(&header_, &transferred_, caller);
    if (code != 0 && commandFailed != nullptr)
        TYX_LOG_DEBUG(logTag, "%s", commandFailed);
    return code;
}

bool SgCommand::holds(std::size_t least, const char* reply) const
{
    if (transferred_ >= least)
        return true;
    TYX_LOG_DEBUG(logTag, "%s returned %zu bytes. (Min expected: %zu)", reply, transferred_, least);
    return false;
}

}  // namespace tyx::scsi
