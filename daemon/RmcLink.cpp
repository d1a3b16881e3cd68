/*
 * Routes the daemon's two RMC operations either to a function a test installed or to an IPMIUtils
 * connection that lives for the one call. The replacements are shared pointers in a single
 * mutex-guarded struct. Installing swaps a pointer and calling works on a copy of it, so a
 * function replaced while it runs stays alive until it returns.
 */
#include "daemon/RmcLink.h"

#include <memory>
#include <mutex>

#include "daemon/IPMIUtils.h"
#include "daemon/internal/RmcLinkSeam.h"

namespace tyx {
namespace {

// What tests put in place of the link. Copied out under the mutex and
// called without it, so a scripted transfer may block.
struct LinkSeam {
    std::mutex mutex;
    std::shared_ptr<const RmcTransfer> transfer;
    std::shared_ptr<const DoorbellPoll> poll;
};

LinkSeam& linkSeam()
{
    // Built on first use, so a setter called during static initialisation elsewhere finds the
    // mutex ready.
    static LinkSeam seam;
    return seam;
}

template <typename Function>
std::shared_ptr<const Function> installed(std::shared_ptr<const Function> LinkSeam::*slot)
{
    std::lock_guard lock(linkSeam().mutex);
    return linkSeam().*slot;
}

template <typename Function> void install(std::shared_ptr<const Function> LinkSeam::*slot, Function function)
{
    // An empty function becomes a null pointer, which brings the real link back. The copy is
    // allocated before the lock is taken, which keeps the locked part short.
    auto replacement = function ? std::make_shared<const Function>(std::move(function)) : nullptr;
    std::lock_guard lock(linkSeam().mutex);
    linkSeam().*slot = std::move(replacement);
}

}  // namespace

void setRmcTransfer(RmcTransfer transfer)
{
    install(&LinkSeam::transfer, std::move(transfer));
}

void setDoorbellPoll(DoorbellPoll poll)
{
    install(&LinkSeam::poll, std::move(poll));
}

int transferToRmc(const std::string& command, const std::string& payload)
{
    if (auto transfer = installed(&LinkSeam::transfer))
        return (*transfer)(command, payload);
    ipmi::IPMIUtils connection;
    return connection.RMC_CLI_Cmd_Execution(command, payload);
}

bool pollRmcDoorbell()
{
    if (auto poll = installed(&LinkSeam::poll))
        return (*poll)();
    ipmi::IPMIUtils connection;
    return connection.checkIPMIDBRequest();
}

}  // namespace tyx
