#pragma once
// How the managers and connections of a started runtime find each other: every manager gets the
// runtime object as this interface. There is no getter for the ping manager; only the runtime
// object itself holds it.

class CZovKVTControlConnectionManager;
class CZovKVTErrorConnectionManager;
class CZovKVTDataConnectionManager;
class CZovKVTTraceConnectionManager;
class CZovKVTStatusConnectionManager;

class IZovKVTMain {
public:
    virtual ~IZovKVTMain() = default;
    // Each is null when the runtime is not started or the manager could not be made.
    virtual CZovKVTControlConnectionManager* GetControlConnectionManager() = 0;
    virtual CZovKVTErrorConnectionManager* GetErrorConnectionManager() = 0;
    virtual CZovKVTDataConnectionManager* GetDataConnectionManager() = 0;
    virtual CZovKVTTraceConnectionManager* GetTraceConnectionManager() = 0;
    virtual CZovKVTStatusConnectionManager* GetStatusConnectionManager() = 0;
};
