#pragma once

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "raid/tyxSASLSIEvent.h"
#include "raid/tyxStoreLibInterface.h"
#include "storage/tyxStorageController.h"

// The driver of one MegaRAID controller that the management library knows:
// its controller record, drives and volumes come from the binding's caches,
// its status changes from the library's events, so its polling does nothing.
// Made by the MegaRAID factory, which sets its controller id, device name
// (the controller's serial number) and detected flag.
//
// Discovery, event enabling and removal run on the storage worker; the
// event analysis on the library's thread takes the same recursive mutex.
class tyxMegaRAIDController : public tyxStorageController {
public:
    // Family flags 2; counted among the live MegaRAID controllers until its
    // removal.
    tyxMegaRAIDController();
    ~tyxMegaRAIDController() override = default;

    // Refreshes the binding's caches and rebuilds the current controller
    // record from the cached one (status set by events kept); 0, or -1 when
    // the library cannot be initialised or no longer lists the controller's
    // id (info untouched).
    int discoverInventory(tyxStorageControllerInfo& info) override;
    // Rebuild the current drive / volume list from the binding's caches,
    // carrying each device's event status over; out gets the devices not
    // marked missing. Always 0.
    int discoverPhysicalDiskInventory(std::vector<tyxDiskInfo>& out) override;
    int discoverLogicalDiskInventory(std::vector<tyxLogicalDiskInfo>& out) override;

    // Turns the base's polling and drive events off and events on, and
    // subscribes the class to the library's events once it is loaded (also
    // when a failed unsubscription left the old registration dropping every
    // event, and anew when the registration was made without this
    // controller). True.
    bool enableEvents() override;
    // Whether the class is subscribed.
    bool isEventsEnabled() override;
    // Changes nothing; true.
    bool disableEvents() override;
    void poll() override { }
    // Marks the controller removed and drops the factory list's reference;
    // the last live MegaRAID controller ends the subscription first, with
    // no mutex held.
    void processDeviceRemoval() override;
    void processDeviceAddition(ItyxStorageController*) override { }
    // Drive status comes from the binding's cache: nothing changes; 0.
    int discoverPhysicalDiskStatus(tyxDiskInfo&) override { return 0; }

    // No lock: written by the factory on the worker.
    virtual std::string getDeviceName() const { return deviceName; }
    virtual void setDeviceName(std::string name) { deviceName = std::move(name); }
    virtual bool getDeviceDetected() const { return deviceDetected; }
    virtual void setDeviceDetected(bool detected) { deviceDetected = detected; }
    unsigned int getControllerId() const { return controllerId; }
    void setControllerId(unsigned int id) { controllerId = id; }

    // The system's health of a binding health code (1 OK, 2 Warning, 3
    // Unknown, 4 Critical; any other Unknown).
    static TYX_RESOURCE_HEALTH getHealthEnum(int code);
    // The state whose name equals text, case ignored; Unknown when none.
    static TYX_RESOURCE_STATE getStateEnum(const std::string& text);

    // Fills a drive record from one cached drive.
    void discoverPhysicalDiskAttributes(tyxDiskInfo& disk, tyxStoreLibInterface::PD_INFO& cached);
    // Appends the current drive of each member serial number of volume, in
    // member order; the caller holds the controller's mutex. 0.
    int getPhyDiskListForLD(tyxLogicalDiskInfo& volume, std::vector<tyxDiskInfo>& out);
    // The drive and volume status-change rules; no path calls them.
    bool generateEventOnStatusChange(tyxDiskInfo* current, tyxDiskInfo* previous);
    bool generateEventOnStatusChange(tyxLogicalDiskInfo* current, tyxLogicalDiskInfo* previous);

    // The subscriber of the library's events, on the library's thread:
    // hands an event of class information to dead to the analysis of every
    // MegaRAID controller whose freshly read serial number it names.
    static void handleEvent(TYX_SAS_EVENT_DETAIL* detail);
    // The reaction to one event of this controller, under its mutex: the
    // status written into the controller, drive or volume record it names,
    // the system event raised (delivered when this returns), and rebuild and
    // push requests where the inventory changed.
    void analyzeAndGenerateEvent(TYX_SAS_EVENT_DETAIL* detail);
    // "[Msg # 0x....] <description>[. <extra>]. Please refer to ...".
    static std::string getAddEventInfo(TYX_SAS_EVENT_DETAIL* detail);
    static std::string getAddEventInfo(TYX_SAS_EVENT_DETAIL* detail, std::string& extra);
    // Ends the class's subscription if one is in place. Waits for running
    // callbacks: never with a factory, controller or binding lock held.
    // Worker thread.
    static void endSubscription();

    // MegaRAID controller objects made and not yet removed.
    static constinit inline std::atomic<int> totalLSICtrls { 0 };
    static constinit inline std::atomic<bool> isAENRegistered { false };
    static constinit inline std::atomic<bool> isLSILibLoaded { false };

private:
    // A drive record before the binding's cache fills it: status Unknown,
    // slot "-1", no location, both page flags set, not missing.
    static tyxDiskInfo freshDrive();
    void analyzeControllerEvent(TYX_SAS_EVENT_DETAIL* detail);
    void analyzeVolumeEvent(TYX_SAS_EVENT_DETAIL* detail);
    void raiseVolumeEvent(int id, TYX_SAS_EVENT_DETAIL* detail, tyxLogicalDiskInfo& volume);
    void analyzeDriveEvent(TYX_SAS_EVENT_DETAIL* detail);
    void analyzeDriveInsertion(TYX_SAS_EVENT_DETAIL* detail);
    void driveRemoved(tyxDiskInfo& drive, TYX_SAS_EVENT_DETAIL* detail);
    void driveStateChanged(tyxDiskInfo& drive, TYX_SAS_EVENT_DETAIL* detail);
    void driveError(tyxDiskInfo& drive, TYX_SAS_EVENT_DETAIL* detail, bool finalPeriod);
    void driveCritical(tyxDiskInfo& drive, TYX_SAS_EVENT_DETAIL* detail);

    // discoverPhysicalDiskAttributes with the controller's PCI location given.
    void fillDrive(
        tyxDiskInfo& disk, const tyxStoreLibInterface::PD_INFO& cached, const std::string& pciLocation);

    std::string deviceName;
    bool deviceDetected = false;
    unsigned int controllerId = 0;
    // The serial number of each device id the drive discovery or an
    // insertion saw, kept when the drive leaves: in a burst of drive events
    // the callback's rebuild has dropped the drive before the next event
    // names it. Under controllerMutex.
    std::map<uint32_t, std::string> serialByDeviceId;
};

// "0x" and the value in lower-case hexadecimal, at least 4 digits; a signed
// value is written as its unsigned pattern (-1 gives "0xffffffff").
template <typename T> std::string int_to_hex(T value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%04llx",
        static_cast<unsigned long long>(static_cast<std::make_unsigned_t<T>>(value)));
    return text;
}
