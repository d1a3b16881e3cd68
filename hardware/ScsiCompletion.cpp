#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/Log.h"
#include "hardware/ScsiTransport.h"
#include "hardware/internal/SgCommand.h"

namespace {

constexpr unsigned checkFlag = 0x1;         // info: some status was not good
constexpr unsigned driverSenseFlag = 0x08;  // driver_status: sense data came back
constexpr unsigned checkCondition = 0x02;   // status byte
constexpr std::size_t senseLimit = 32;      // the sense buffer of every query

constexpr uint8_t fixedCurrent = 0x70;
constexpr uint8_t descriptorCurrent = 0x72;
constexpr uint8_t illegalRequest = 0x5;
constexpr uint8_t abortedCommand = 0xB;

// dxfer_len minus resid, kept within the buffer: a resid below zero or
// beyond dxfer_len must not make a count the buffer does not hold.
std::size_t transferredCount(const sg_io_hdr& request)
{
    long long count = static_cast<long long>(request.dxfer_len) - request.resid;
    return static_cast<std::size_t>(std::clamp(count, 0LL, static_cast<long long>(request.dxfer_len)));
}

// The sense key of current sense data, or -1 for none.
int senseKey(const uint8_t* sense, std::size_t length)
{
    if (length < 2)
        return -1;
    // The response code is 7 bits: with the VALID bit, F0h is fixed data too.
    uint8_t responseCode = sense[0] & 0x7F;
    if (responseCode == descriptorCurrent)
        return sense[1] & 0x0F;
    if (responseCode == fixedCurrent && length >= 3)
        return sense[2] & 0x0F;
    return -1;
}

void logCompletion(
    const sg_io_hdr& request, const uint8_t* sense, std::size_t senseLength, const char* caller)
{
    char senseText[256] = "";
    if (senseLength > 0) {
        int used = std::snprintf(senseText, sizeof senseText, "\n    Sense data:");
        for (std::size_t i = 0; i < senseLength; ++i)
            used += std::snprintf(senseText + used, sizeof senseText - used, " %02x", sense[i]);
    }
    TYX_LOG_DEBUG(tyx::scsi::logTag,
        "%s: sgiob: info=[0x%x]; masked_status=[0x%x]; host_status=[0x%x]; driver_status=[0x%x]; "
        "status=[0x%x]; sb_len_wr=[%d]; dxfer_len=[%u]; resid=[%d]%s",
        caller, request.info, request.masked_status, request.host_status, request.driver_status,
        request.status, request.sb_len_wr, request.dxfer_len, request.resid, senseText);
}

}  // namespace

int process_scsi_completion(const sg_io_hdr* request, size_t* transferred, const char* caller)
{
    *transferred = 0;
    if ((request->info & checkFlag) == 0) {
        *transferred = transferredCount(*request);
        return 0;
    }
    // Never more than the sense buffer holds, whatever sb_len_wr claims.
    const auto* sense = static_cast<const uint8_t*>(request->sbp);
    std::size_t senseLength = sense == nullptr ? 0 : std::min<std::size_t>(request->sb_len_wr, senseLimit);
    if (tyx::log::debugEnabled())
        logCompletion(*request, sense, senseLength, caller);
    if ((request->driver_status & driverSenseFlag) != 0 || (request->status & checkCondition) != 0) {
        int key = senseKey(sense, senseLength);
        if (key == illegalRequest)
            return -7;
        if (key == abortedCommand)
            return -9;
    }
    *transferred = transferredCount(*request);
    return -3;
}
