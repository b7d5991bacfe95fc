/*
 * Keeps one pointer per driver entry point, typed by decltype from the driver's header, so that a
 * changed declaration shows up when compiling rather than as a bad call. A default-built table is
 * all null. LoadDriver fills it name by name, the wrappers in the access class read a null slot as
 * "not bound", and UnbindAll assigns a fresh table to forget the driver.
 */
#pragma once
// The driver entry points the access class binds by name, typed after the driver's own
// declarations (only their types are used; nothing here links the driver).

#include "Zov/CanDrv/ZovCanDrv.h"

// The pointers lead into the loaded library, so they must not outlive it.
struct ZovCanDrvFunctions {
    decltype(&::canOpen) open = nullptr;
    decltype(&::canClose) close = nullptr;
    decltype(&::canSend) send = nullptr;
    decltype(&::canSetBaudrateForce) setBaudrateForce = nullptr;
    decltype(&::canRead) read = nullptr;
    decltype(&::canSetFilterMode) setFilterMode = nullptr;
    decltype(&::canSetFilterJ2534) setFilterJ2534 = nullptr;
    decltype(&::canBreakcanRead) breakRead = nullptr;
    decltype(&::canGetTimeout) getTimeout = nullptr;
    decltype(&::canSetTimeout) setTimeout = nullptr;
    decltype(&::canEnableAllIds) enableAllIds = nullptr;
    // Callers use this slot the same way whichever entry was found, so both must share canWrite's
    // signature.
    decltype(&::canWrite) write = nullptr;  // canConfirmedTransmit, else canWrite
    decltype(&::canSetFilterJ2534_2) setFilterJ2534_2 = nullptr;
    decltype(&::canClearBuffer) clearBuffer = nullptr;
    decltype(&::canDeleteFilterJ2534_2) deleteFilterJ2534_2 = nullptr;
    decltype(&::canStatus) status = nullptr;
    decltype(&::canInstruction) instruction = nullptr;
    decltype(&::canDeleteFilterJ2534) deleteFilterJ2534 = nullptr;
    decltype(&::canSetTxDelay) setTxDelay = nullptr;
    decltype(&::canSetOwner) setOwner = nullptr;
    decltype(&::canGetBusloadExtended) getBusloadExtended = nullptr;
    decltype(&::canGetEepromAccess) getEepromAccess = nullptr;
    decltype(&::canReadEeprom) readEeprom = nullptr;
    decltype(&::canWriteEeprom) writeEeprom = nullptr;
    decltype(&::canCloseEepromAccess) closeEepromAccess = nullptr;
    decltype(&::canGetCounterExtended) getCounterExtended = nullptr;
    decltype(&::canGetCanLevel) getCanLevel = nullptr;
    decltype(&::canGetNumberOfConnectedDevices) getNumberOfConnectedDevices = nullptr;
    decltype(&::canGetDeviceList) getDeviceList = nullptr;
    decltype(&::canSetTxTimeout) setTxTimeout = nullptr;
    decltype(&::createCustomSharedMemory) createCustomSharedMemory = nullptr;
    // This slot and those below it may still be null after a successful load, as may getCanLevel
    // and setTxTimeout above.
    decltype(&::canGetCanLevelHist) getCanLevelHist = nullptr;
    decltype(&::canGetDiffTimeLastFrame) getDiffTimeLastFrame = nullptr;
    decltype(&::canGetHWSerialNumber) getHWSerialNumber = nullptr;
    decltype(&::queryRunningVersion) queryRunningVersion = nullptr;
    decltype(&::setApplicationFlags) setApplicationFlags = nullptr;
    decltype(&::getApplicationFlags) getApplicationFlags = nullptr;
    decltype(&::canInstruction2) instruction2 = nullptr;
};
