#pragma once
// The connection of one client application on the control port, on a thread of its own that
// also serves the application's error, trace, status and data connections. It ends the session
// on StopDiag (107), when its heartbeat expires, and when the client closes the connection.
//
// Projects, ODX files, pages and the response cache join here as the session server grows; the
// logical channels ask it for their priority.

#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadChannel.h>
#include <Zov/KVTDataCollection/Service/ZovKVTService.h>

#include <cstdint>
#include <string>

class CZovKVTConfigFileEx;
class CZovODXDiagLayerContainer;
class CZovKVTDataStructure;

class CZovKVTControlChannel : public CZovKVTThreadChannel {
public:
    // Registry key and value that switch the heartbeat's removal of applications off (1).
    static constexpr const char* kHeartbeatKey = "SOFTWARE\\JavaSoft\\Prefs\\Brennack\\kvt";
    static constexpr const char* kDisableHeartbeatValue = "DisableHeartbeat";

    explicit CZovKVTControlChannel(Zov::KVT::Communication::ISocketFactory* factory);
    ~CZovKVTControlChannel() override;

    // 107: answers 604, then ends the session.
    void fn_OnStopDiagMessage() override;
    // The peer closed: the session ends as on 107 (nothing can reach the client any more).
    void OnClose(int error) override;
    // Heartbeat expiry: logs and ends the session as on 107, unless DisableHeartbeat is 1.
    void RemoveApplication() override;

    // The priority of the session's data connection with this configuration id: 2 while no
    // project with pages is loaded.
    virtual unsigned int GetChannelPriority(int64_t configurationId);
    // Closes the session's data, error and trace connections; with stop also ends the session
    // (no further sockets are taken, the thread ends). 0, or 1 when the manager is no control
    // manager.
    virtual int UnloadProject(bool stop);

    // What the session's logical channels use while they execute services.
    // The loaded project; null before the first 106 or 205.
    virtual CZovKVTConfigFileEx* GetProject();
    // The diagnostic layer container of the ODX file filed under `name`; null when none is.
    virtual CZovODXDiagLayerContainer* GetOdxContainer(const std::u16string& name);
    // Held by a logical channel while it looks up or converts against the project and the ODX
    // files, so that a reload or 205 cannot free them underneath.
    void LockProject();
    void UnlockProject();
    // The customer code of the project that 205 created or 106 loaded last.
    uint16_t GetSessionCustomerCode() const;

    // Response cache of the session: the key-parts forms build the key from the ODX file name,
    // the service's ODX id, a number and the request structure, and hand it out through `key`.
    virtual bool GetCachedResponses(const std::u16string& fileName, const std::u16string& serviceId, int number,
                                    CZovKVTDataStructure* request, int64_t maxAge, KVTDataResponseList& responses,
                                    std::u16string& key);
    virtual bool GetCachedResponses(const std::u16string& key, int64_t maxAge, KVTDataResponseList& responses);
    virtual bool StoreResponses(const std::u16string& key, const KVTDataResponseList& responses, int64_t lifetime);
    virtual bool LockCacheKey(const std::u16string& key);
    virtual bool UnlockCacheKey(const std::u16string& key);
};
