#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "raid/StoreLibApi.h"
#include "raid/StoreLibRecords.h"

// The binding to the MegaRAID management library libstorelib.so: loading
// and initialising it, the one path every command takes, the controller
// queries, and the caches of controllers, physical drives and volumes with
// their readers.
//
// Commands are not serialised: the storage worker and the library's event
// thread issue them at once. The caches are rebuilt under cache_lock (a
// whole cacheBuild); readers wait for it about 6 seconds and then read the
// previous copy. The singleton is never destroyed.
class tyxStoreLibInterface {
public:
    using CTRL_INFO = storelib::CTRL_INFO;
    using PD_INFO = storelib::PD_INFO;
    using LD_INFO = storelib::LD_INFO;

    // The binding; created on the first call (worker thread), never destroyed.
    static tyxStoreLibInterface* getInstance();

    // Loads the library (once per process; a failed load is final), binds
    // ProcessLibCommand and initialises it; true when commands can be issued
    // and controllers were found. A failed initialise is run again by the
    // next call, without loading again. Worker thread.
    bool tyxStoreInit();
    // The library's initialise (0/0) and exit (0/9) commands; the library's status.
    int InitializeLibraryMR();
    int UnInitializeLibrary();
    // gCtrlList becomes a copy of the list the initialise command returned.
    void mergeControllerLists();
    // Issues one command; the library's status unchanged.
    int ProcessLibCommandCall(_SL_LIB_CMD_PARAM_T* command);

    // Refills the controller map from the controller-list command (0/3); a
    // copy of it, empty on failure.
    std::map<unsigned int, unsigned int> getCtrlList();
    // Queries of the current controller; texts are empty on failure.
    std::string getControllerSerialNo();
    int GetMFCMFG(_MR_MFC_MFG* record, unsigned char page);
    int getCtrlSafeID(char* safeId);  // 41 bytes
    int getCtrlInfoFunc(_MR_CTRL_INFO* info);
    std::string getCtrlFWVersion();
    std::string getCtrlPCILoc();
    int GetEnclListFunc(_MR_ENCL_LIST* list);
    // The controller id of the first cached controller at the PCI address; 0xFFFFFFFF when none.
    unsigned int getControllerID(std::string pciLocation);

    // Tries cache_lock three times, 2 s apart; true with the lock held.
    bool takeLock();
    void unloadDLL(int which);
    void unloadDLLs();
    static void sighdlr(int);

    // Rebuilds the caches the event type names: "All" or "ALL_EVENT" all
    // three, "CTRL_EVENT", "PD_EVENT" or "LD_EVENT" one; any other none.
    // Holds cache_lock throughout; worker or event thread.
    void cacheBuild(std::string eventType);
    std::vector<CTRL_INFO> getControllerCollection();
    // The cached controller; an empty record with id 0xFFFFFFFF when none.
    CTRL_INFO getControllerInventory(unsigned int controllerId);
    std::vector<PD_INFO> getPDInventoryForCtrl(unsigned int controllerId);
    std::vector<LD_INFO> getLDInventoryForCtrl(unsigned int controllerId);

    void buildControllerInfo();
    void buildPDInfo();
    void buildLDInfo();
    int GetPDListFunc(_MR_PD_LIST* list, unsigned int size);
    int PDInfo(_MR_PD_INFO* info, unsigned short deviceId);
    int FirePDInfo(_MR_PD_INFO* info, unsigned short deviceId) { return PDInfo(info, deviceId); }
    int FireLDInfo(_MR_LD_INFO* info, unsigned char targetId);
    // Serial numbers of the volume's drives found in the live drive cache.
    std::vector<std::string> getPDInLD(unsigned char targetId);
    // Block size of the volume's first drive; 512 when unknown or 0.
    int GetUserDataBlockSizeOfPdInLD(int targetId);

    static std::string getFWStateString(unsigned short state) { return storelib::firmwareStateText(state); }
    static int getHealth(unsigned short state) { return storelib::firmwareStateHealth(state); }
    static std::string getLDStateString(unsigned short state) { return storelib::volumeStateText(state); }
    static int getLDHealth(unsigned short state) { return storelib::volumeStateHealth(state); }
    static std::string getRAIDLevelString(unsigned char primaryLevel, unsigned char qualifier,
        unsigned char secondaryLevel, unsigned char spanDepth);

    // What the event subscription keeps of its registration.
    struct AEN_REGISTRATION_STATE {
        uint32_t aenRegistered = 0;
        _SL_REG_AEN_OUTPUT_T aenRegistration {};
    };

protected:
    tyxStoreLibInterface() = default;
    tyxStoreLibInterface(const tyxStoreLibInterface&) = delete;
    tyxStoreLibInterface& operator=(const tyxStoreLibInterface&) = delete;

    // The id a command for the current controller carries: the controller
    // map's, so a command reaches the controller the builders are at even
    // after controllers came or went since the initialise command.
    uint32_t currentControllerId() const;
    void closeLibrary();
    // The controller-list command into map (index to id of the MegaRAID
    // controllers: ids whose top byte is not zero belong to no MegaRAID
    // controller and are left out); its status.
    int fetchControllerMap(std::map<unsigned int, unsigned int>& map);
    // The queries of the current controller with the status of the first
    // command that failed (0 when none did), so that a failure is told from
    // an empty answer: blank serial numbers and volumes without members are
    // real answers. The texts and lists are empty, the block size 512, on
    // failure.
    int readControllerSerialNo(std::string& serial);
    int readCtrlPCILoc(std::string& pciLocation);
    int readPDInLD(unsigned char targetId, std::vector<std::string>& serials);
    int readUserDataBlockSize(int targetId, int& blockSize);

    // Class-wide, shared by the binding and the event subscription.
    static constinit inline std::atomic<SL_PROCESS_LIB_COMMAND> pfnProcessLibCommandMR { nullptr };
    static constinit inline std::atomic<SL_PROCESS_LIB_COMMAND> pfnProcessLibCommand { nullptr };
    static constinit inline std::atomic<int> libMRPresent { 0 };
    static constinit inline bool doNotRetryLibLoad = false;
    static constinit inline std::atomic<int> initializeMRsuccessful { 0 };
    static constinit inline _SL_CTRL_LIST_T gCtrlListMR {};
    static constinit inline _SL_CTRL_LIST_T gCtrlList {};
    static constinit inline uint32_t gTotalControllers = 0;
    static constinit inline std::mutex cache_lock;
    // Guards the previous copies against a fallback reader while a build
    // replaces them; never held while a command is issued.
    static constinit inline std::mutex previous_lock;

    AEN_REGISTRATION_STATE aenState;
    int currentControllerIndex = 0;
    std::map<unsigned int, std::vector<PD_INFO>> pdCache, prevPdCache;
    std::map<unsigned int, std::vector<LD_INFO>> ldCache, prevLdCache;
    std::vector<CTRL_INFO> ctrlCache, prevCtrlCache;
    std::map<unsigned int, unsigned int> controllerMap;

    friend struct StoreLibTestAccess;
};
