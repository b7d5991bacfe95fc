#pragma once
// The six connection managers of one start of the runtime, and how they find each other (every
// manager gets the set as its IZovKVTMain). The runtime object holds the set while it is started.
// A stop ends every session and closes every port; a channel thread that is still running a long
// service when the stop stops waiting for it (a flash download, an ECU that keeps answering
// "response pending") keeps the set, and with it every manager it may still call, until it has
// ended: nothing is freed under it, and the library stays loaded for it.

#include <Zov/KVTDataCollection/Runtime/ZovKVTMainInterface.h>

#include <memory>

class CZovKVTPingConnectionManager;

class CZovKVTManagerSet : public IZovKVTMain, public std::enable_shared_from_this<CZovKVTManagerSet> {
public:
    CZovKVTManagerSet();
    // Frees the managers in the order of the stop (each keeps its place until it is gone).
    ~CZovKVTManagerSet() override;
    CZovKVTManagerSet(const CZovKVTManagerSet&) = delete;
    CZovKVTManagerSet& operator=(const CZovKVTManagerSet&) = delete;

    CZovKVTControlConnectionManager* GetControlConnectionManager() override { return control.get(); }
    CZovKVTErrorConnectionManager* GetErrorConnectionManager() override { return error.get(); }
    CZovKVTDataConnectionManager* GetDataConnectionManager() override { return data.get(); }
    CZovKVTTraceConnectionManager* GetTraceConnectionManager() override { return trace.get(); }
    CZovKVTStatusConnectionManager* GetStatusConnectionManager() override { return status.get(); }

    // Ends every session and closes the ports, in the order control, data, trace, error, status,
    // ping, on the thread that made the managers. Channel threads that did not end in time are
    // given the set to keep; true when there were any (they still run). A process that ends while
    // one of them still runs ends at once, with its exit status, without the clean-up that would
    // free what the thread uses.
    bool Stop();

    std::unique_ptr<CZovKVTControlConnectionManager> control;
    std::unique_ptr<CZovKVTErrorConnectionManager> error;
    std::unique_ptr<CZovKVTDataConnectionManager> data;
    std::unique_ptr<CZovKVTTraceConnectionManager> trace;
    std::unique_ptr<CZovKVTStatusConnectionManager> status;
    std::unique_ptr<CZovKVTPingConnectionManager> ping;
};
