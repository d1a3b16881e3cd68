/*
 * Loads libstorelib.so at run time, binds its entry point ProcessLibCommand and sends it
 * controller commands as parameter blocks. tyxStoreInit comes first: it opens the library, runs
 * the initialise command and copies the returned controller list. After that getCtrlList fills
 * controllerMap, currentControllerId turns currentControllerIndex into an id through that map, and
 * the queries put this id into their blocks. ProcessLibCommandCall hands a block over and returns
 * the library's status, which the text getters reduce to an empty string on failure. Unloading
 * sends the exit command before it closes the handle and clears the entry points.
 */
#include "raid/tyxStoreLibInterface.h"

#include <dlfcn.h>
#include <signal.h>

#include <chrono>
#include <cstring>

#include "core/Clock.h"
#include "core/Log.h"
#include "hardware/internal/DynamicLoaderSeam.h"
#include "raid/internal/StoreLibCommand.h"
#include "raid/internal/StoreLibSeam.h"

namespace {

constexpr const char* module = "LSI_INTERF";
constexpr const char* libraryName = "libstorelib.so";
// takeLock sleeps this long after a failed try, so three failures cost 3 x 2000 ms = 6 s.
constexpr std::chrono::milliseconds lockRetryPause { 2000 };

// The loaded library; a plain global, as nothing unloads it on the main road.
void* dllInstanceMR = nullptr;

// Stays null until getInstance runs; the test reset checks it directly so that a reset does not
// create the binding.
tyxStoreLibInterface* objInstance = nullptr;

// A no-op SIGCHLD handler with SA_RESTART, so children ending (the shells of
// the host commands) do not break other threads' reads with EINTR.
void installChildHandler()
{
    struct sigaction action { };
    action.sa_handler = tyxStoreLibInterface::sighdlr;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
}

}  // namespace

// A friend of the class, because the state it resets is protected.
struct StoreLibTestAccess {
    static void reset()
    {
        tyxStoreLibInterface::pfnProcessLibCommandMR = nullptr;
        tyxStoreLibInterface::pfnProcessLibCommand = nullptr;
        tyxStoreLibInterface::libMRPresent = 0;
        tyxStoreLibInterface::doNotRetryLibLoad = false;
        tyxStoreLibInterface::initializeMRsuccessful = 0;
        tyxStoreLibInterface::gCtrlListMR = {};
        tyxStoreLibInterface::gCtrlList = {};
        tyxStoreLibInterface::gTotalControllers = 0;
        // The handle is dropped without a close, so the next tyxStoreInit asks the loader to open
        // the library again.
        dllInstanceMR = nullptr;
        if (objInstance != nullptr) {
            // The mutex is not recursive: a test that still holds cacheLock() must release it
            // before it calls reset.
            std::lock_guard lock(tyxStoreLibInterface::cache_lock);
            objInstance->aenState = {};
            objInstance->currentControllerIndex = 0;
            objInstance->pdCache.clear();
            objInstance->prevPdCache.clear();
            objInstance->ldCache.clear();
            objInstance->prevLdCache.clear();
            objInstance->ctrlCache.clear();
            objInstance->prevCtrlCache.clear();
            objInstance->controllerMap.clear();
        }
    }
    // Handed out by reference so that a test can hold the lock and drive takeLock into its
    // retries.
    static std::mutex& cacheLock() { return tyxStoreLibInterface::cache_lock; }
};

namespace tyx {

void resetStoreLibForTest()
{
    StoreLibTestAccess::reset();
}

std::mutex& storeLibCacheLockForTest()
{
    return StoreLibTestAccess::cacheLock();
}

}  // namespace tyx

tyxStoreLibInterface* tyxStoreLibInterface::getInstance()
{
    // Never destroyed: the library's thread may call in until the process ends.
    if (objInstance == nullptr)
        objInstance = new tyxStoreLibInterface;
    return objInstance;
}

void tyxStoreLibInterface::sighdlr(int) { }

// An index that is not in the map gives 0xFFFFFFFF. That covers the -1 unloadDLL leaves behind,
// which the cast turns into a key of 0xFFFFFFFF, and a map that has not been filled yet.
uint32_t tyxStoreLibInterface::currentControllerId() const
{
    auto found = controllerMap.find(static_cast<unsigned int>(currentControllerIndex));
    return found == controllerMap.end() ? 0xFFFFFFFF : found->second;
}

bool tyxStoreLibInterface::tyxStoreInit()
{
    // Only a successful initialise command ends the work; a bound entry
    // point alone does not.
    if (pfnProcessLibCommandMR.load() != nullptr && initializeMRsuccessful.load() == 1)
        return true;
    // Skipped when the entry point is bound but the last initialise failed; control then goes
    // straight to the initialise command below.
    if (pfnProcessLibCommandMR.load() == nullptr) {
        if (doNotRetryLibLoad)
            return false;
        // Both lists are emptied before the load, so a failed load leaves no controllers from an
        // earlier run in them.
        storelib::put<uint16_t>(gCtrlListMR.bytes, storelib::ctrlListCount, 0);
        storelib::put<uint16_t>(gCtrlList.bytes, storelib::ctrlListCount, 0);
        gCtrlListMR.bytes[storelib::ctrlListSimulation] = 0;
        gCtrlList.bytes[storelib::ctrlListSimulation] = 0;
        tyx::DynamicLoader& loader = tyx::dynamicLoader();
        if (dllInstanceMR == nullptr)
            dllInstanceMR = loader.open(libraryName, RTLD_LAZY);
        if (dllInstanceMR != nullptr) {
            libMRPresent = 1;
            TYX_LOG_DEBUG(module, "Library loaded for MegaRAID SAS Controller.");
            auto entry
                = reinterpret_cast<SL_PROCESS_LIB_COMMAND>(loader.symbol(dllInstanceMR, "ProcessLibCommand"));
            // The handle stays open here and doNotRetryLibLoad stays false, so the next call
            // repeats the symbol lookup without opening the library again.
            if (entry == nullptr) {
                TYX_LOG_DEBUG(module, "Unable to get Entry Point function address Exiting.");
                return false;
            }
            // Set here directly because ProcessLibCommandCall does not copy the pointer over while
            // currentControllerIndex is -1, as it is after unloadDLL.
            pfnProcessLibCommand = entry;
            gCtrlListMR = {};
            installChildHandler();
            // Stored last: a non-null value makes later calls skip this whole block, so the list
            // reset and the signal handler must be done by then.
            pfnProcessLibCommandMR = entry;
        } else {
            doNotRetryLibLoad = true;
            initializeMRsuccessful = 0;
            // Fetched right after the failed open, since a later loader call could replace the
            // error text.
            const char* reason = loader.error();
            TYX_LOG_ERROR(module,
                "Failed to load library for monitoring MegaRAID devices. If you need TYX to monitor this "
                "class of "
                "devices, then kindly remove and install storelib package and restart tyx.service.");
            TYX_LOG_DEBUG(
                module, "Error occurred while loading MegaRAID lib dlerror = %s", reason ? reason : "");
            installChildHandler();
            return false;
        }
    }
    TYX_LOG_DEBUG(module, "Initializing library for MegaRAID SAS Controller...");
    initializeMRsuccessful = 1;
    // A non-zero status sets the flag back to 0, so the next call gets past the first check and
    // runs the initialise command again.
    if (InitializeLibraryMR() != 0) {
        TYX_LOG_ERROR(module, "InitLib failed for MegaRAID SAS Controller!!");
        initializeMRsuccessful = 0;
        return false;
    }
    if (gCtrlListMR.bytes[storelib::ctrlListSimulation] == 1)
        TYX_LOG_WARNING(module, "MegaRAID SAS Controller is running under Simulation Mode.");
    // Must run before the count is taken, because gTotalControllers is read from the merged list
    // and not from gCtrlListMR.
    mergeControllerLists();
    gTotalControllers = storelib::readControllerList(gCtrlList).count;
    if (gTotalControllers > 0) {
        // Registration data from before this initialise no longer applies, so the event
        // subscription starts with aenRegistered at 0.
        aenState = {};
        return true;
    }
    TYX_LOG_WARNING(module, "No LSI MR controllers found");
    return false;
}

// gCtrlListMR is itself the reply buffer: the library writes the controller list into it, and
// tyxStoreInit then reads the simulation byte and the ids from there.
int tyxStoreLibInterface::InitializeLibraryMR()
{
    gCtrlListMR = {};
    _SL_LIB_CMD_PARAM_T block
        = storelib::commandFor(storelib::initLib, 0, gCtrlListMR.bytes, sizeof gCtrlListMR.bytes);
    block.flag = 1;
    int status = ProcessLibCommandCall(&block);
    // The switch only chooses a log line; a status without a case is returned unlogged.
    switch (status) {
    case 0:
        TYX_LOG_DEBUG(module, "InitializeLibraryMR successful");
        break;
    case storelib::statusFailed:
        TYX_LOG_DEBUG(module, "InitializeLibraryMR failed _FAILED");
        break;
    case storelib::statusNotPresent:
        TYX_LOG_DEBUG(module, "InitializeLibraryMR failed _NOT_PRESENT");
        break;
    case storelib::statusSysfsMissing:
        TYX_LOG_DEBUG(module, "InitializeLibraryMR failed:LIBSYSFS_NOT_PRESENT");
        break;
    case storelib::statusAdminRequired:
        TYX_LOG_DEBUG(module, "User Access level incorrect, administrator privilege required");
        break;
    }
    return status;
}

// The exit command carries no data buffer. It needs the entry point, so it has to run before
// closeLibrary.
int tyxStoreLibInterface::UnInitializeLibrary()
{
    _SL_LIB_CMD_PARAM_T block = storelib::commandFor(storelib::exitLib, 0, nullptr, 0);
    int status = ProcessLibCommandCall(&block);
    if (status == 0)
        TYX_LOG_DEBUG(module, "UnInitializeLibrary successful");
    else
        TYX_LOG_DEBUG(module, "UnInitializeLibrary failed");
    return status;
}

void tyxStoreLibInterface::mergeControllerLists()
{
    // Cleared in full first, so ids from a longer earlier list do not linger behind the new count.
    // The simulation byte is not copied and stays 0 here.
    gCtrlList = {};
    // The count is clamped to the 64 ids the list holds.
    storelib::ControllerList list = storelib::readControllerList(gCtrlListMR);
    storelib::put<uint16_t>(gCtrlList.bytes, storelib::ctrlListCount, static_cast<uint16_t>(list.count));
    for (unsigned int i = 0; i < list.count; ++i)
        storelib::put<uint32_t>(gCtrlList.bytes, storelib::ctrlListIds + 4 * i, list.ids[i]);
}

int tyxStoreLibInterface::ProcessLibCommandCall(_SL_LIB_CMD_PARAM_T* command)
{
    // Ids with a zero top byte take the MegaRAID entry point: 0x00000001 masks to 0 and refreshes
    // the pointer, while 0xFFFFFFFF masks to 0xFF000000 and leaves it as it was.
    if (currentControllerIndex != -1 && (command->ctrlId & 0xFF000000) == 0)
        pfnProcessLibCommand = pfnProcessLibCommandMR.load();
    // Read once into a local, so the null check and the call use the same pointer even if
    // closeLibrary clears the shared one in between.
    SL_PROCESS_LIB_COMMAND entry = pfnProcessLibCommand.load();
    if (entry == nullptr)
        return storelib::statusInitNotDone;
    return entry(command);
}

std::map<unsigned int, unsigned int> tyxStoreLibInterface::getCtrlList()
{
    // fetchControllerMap only adds or overwrites entries; without this, going from three
    // controllers to two would leave key 2 behind.
    controllerMap.clear();
    fetchControllerMap(controllerMap);
    return controllerMap;
}

int tyxStoreLibInterface::fetchControllerMap(std::map<unsigned int, unsigned int>& map)
{
    _SL_CTRL_LIST_T list {};
    _SL_LIB_CMD_PARAM_T block = storelib::commandFor(storelib::ctrlList, 0, list.bytes, sizeof list.bytes);
    int status = ProcessLibCommandCall(&block);
    if (status != 0)
        return status;
    storelib::ControllerList ids = storelib::readControllerList(list);
    // The key is the position in the library's list, so skipped ids leave gaps: ids 0, 0x01000000
    // and 2 give the map {0: 0, 2: 2}.
    for (unsigned int i = 0; i < ids.count; ++i)
        if ((ids.ids[i] & 0xFF000000) == 0)
            map[i] = ids.ids[i];
    return 0;
}

std::string tyxStoreLibInterface::getControllerSerialNo()
{
    std::string serial;
    readControllerSerialNo(serial);
    return serial;
}

int tyxStoreLibInterface::readControllerSerialNo(std::string& serial)
{
    serial.clear();
    // An unknown current controller has the id 0xFFFFFFFF and ends here too: status 0, empty
    // serial, no command sent.
    if ((currentControllerId() & 0xFF000000) != 0)
        return 0;
    char safeId[sizeof(_MR_SAFE_ID)] = {};
    // Only the status of this query matters; the bytes in safeId are not used for the serial,
    // which comes from the record read next.
    if (int status = getCtrlSafeID(safeId); status != 0)
        return status;
    _MR_MFC_MFG record {};
    if (int status = GetMFCMFG(&record, 0); status != 0)
        return status;
    serial = storelib::readMfcSerial(record);
    return 0;
}

namespace {

// Wraps one request in two layers: the frame holds the opcode, the page and the reply buffer's
// address, and the parameter block points to the frame. The reply does not pass through the block,
// so the caller's buffer must hold replyLength bytes and outlive the call.
int passThrough(tyxStoreLibInterface& binding, uint32_t ctrlId, uint32_t opcode, unsigned char page,
    void* reply, uint32_t replyLength)
{
    _SL_PASSTHRU_FRAME frame {};
    storelib::put<uint32_t>(frame.bytes, storelib::frameReplyLength, replyLength);
    storelib::put<uint32_t>(frame.bytes, storelib::frameOpcode, opcode);
    frame.bytes[storelib::frameMarker] = 2;
    frame.bytes[storelib::frameMailbox] = page;
    storelib::put<uint64_t>(frame.bytes, storelib::frameReplyAddress, reinterpret_cast<uintptr_t>(reply));
    _SL_LIB_CMD_PARAM_T block
        = storelib::commandFor(storelib::passThrough, ctrlId, frame.bytes, sizeof frame.bytes);
    return binding.ProcessLibCommandCall(&block);
}

}  // namespace

int tyxStoreLibInterface::GetMFCMFG(_MR_MFC_MFG* record, unsigned char page)
{
    return passThrough(
        *this, currentControllerId(), storelib::opcodeMfcMfg, page, record->bytes, sizeof record->bytes);
}

// The buffer's size is not checked: safeId must have room for sizeof(_MR_SAFE_ID) bytes.
int tyxStoreLibInterface::getCtrlSafeID(char* safeId)
{
    return passThrough(*this, currentControllerId(), storelib::opcodeSafeId, 0, safeId, sizeof(_MR_SAFE_ID));
}

int tyxStoreLibInterface::getCtrlInfoFunc(_MR_CTRL_INFO* info)
{
    // Zeroed here because callers such as getCtrlFWVersion pass an uninitialised record.
    std::memset(info->bytes, 0, sizeof info->bytes);
    _SL_LIB_CMD_PARAM_T block
        = storelib::commandFor(storelib::ctrlInfo, currentControllerId(), info->bytes, sizeof info->bytes);
    return ProcessLibCommandCall(&block);
}

std::string tyxStoreLibInterface::getCtrlFWVersion()
{
    _MR_CTRL_INFO info;
    if (getCtrlInfoFunc(&info) != 0)
        return "";
    return storelib::readFirmwareVersion(info);
}

std::string tyxStoreLibInterface::getCtrlPCILoc()
{
    std::string pciLocation;
    readCtrlPCILoc(pciLocation);
    return pciLocation;
}

int tyxStoreLibInterface::readCtrlPCILoc(std::string& pciLocation)
{
    // Cleared before the command, so a failure cannot leave the caller with an older address.
    pciLocation.clear();
    _MR_PCI_ADDRESS address {};
    _SL_LIB_CMD_PARAM_T block
        = storelib::commandFor(storelib::pciInfo, currentControllerId(), address.bytes, sizeof address.bytes);
    if (int status = ProcessLibCommandCall(&block); status != 0)
        return status;
    pciLocation = storelib::formatPciAddress(address);
    return 0;
}

int tyxStoreLibInterface::GetEnclListFunc(_MR_ENCL_LIST* list)
{
    std::memset(list->bytes, 0, sizeof list->bytes);
    _SL_LIB_CMD_PARAM_T block
        = storelib::commandFor(storelib::enclList, currentControllerId(), list->bytes, sizeof list->bytes);
    return ProcessLibCommandCall(&block);
}

// Compares the address as exact text, so one written with different padding or letter case finds
// nothing.
unsigned int tyxStoreLibInterface::getControllerID(std::string pciLocation)
{
    for (const CTRL_INFO& controller : getControllerCollection())
        if (controller.pciLocation == pciLocation)
            return controller.controllerId;
    return 0xFFFFFFFF;
}

// On true the caller owns cache_lock and must unlock it. The pause also follows the third failed
// try, so false comes only after the full 6 s.
bool tyxStoreLibInterface::takeLock()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (cache_lock.try_lock())
            return true;
        tyx::wallClock().sleepFor(lockRetryPause);
    }
    TYX_LOG_WARNING(module, "Failed to acquire lock.");
    return false;
}

// No command may follow an unload, so the entry points go with the library;
// a later tyxStoreInit loads it again.
void tyxStoreLibInterface::closeLibrary()
{
    tyx::dynamicLoader().close(dllInstanceMR);
    dllInstanceMR = nullptr;
    libMRPresent = 0;
    pfnProcessLibCommandMR = nullptr;
    pfnProcessLibCommand = nullptr;
    initializeMRsuccessful = 0;
}

void tyxStoreLibInterface::unloadDLL(int which)
{
    // Set even when the checks below return early, so after this call currentControllerId finds no
    // controller until the index is set again.
    currentControllerIndex = -1;
    if (libMRPresent != 1 || (which != 0 && which != 255))
        return;
    TYX_LOG_DEBUG(module, "UnInitializing library for MegaRAID SAS Controller.");
    // A failed exit command is only logged; the library is closed all the same.
    if (UnInitializeLibrary() != 0)
        TYX_LOG_DEBUG(module, "ExitLib failed for MegaRAID SAS Controller");
    closeLibrary();
}

void tyxStoreLibInterface::unloadDLLs()
{
    // closeLibrary sets libMRPresent to 0, which makes a second call do nothing. Unlike unloadDLL,
    // this leaves currentControllerIndex alone.
    if (libMRPresent != 1)
        return;
    TYX_LOG_DEBUG(module, "UnInitializing library for MegaRAID SAS Controller.");
    if (UnInitializeLibrary() != 0)
        TYX_LOG_ERROR(module, "ExitLib failed for MegaRAID SAS Controller!");
    closeLibrary();
}
