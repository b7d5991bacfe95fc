#pragma once
// The connection of one client application on the control port, on a thread of its own that
// also serves the application's error, trace, status and data connections. It owns what the
// application loads: the project (106 reads one, 205 starts an empty one), the ODX files (the
// project's, and single files of 750), the selected page (105) and the response cache. It ends
// the session on StopDiag (107), when its heartbeat expires, and when the client closes.
//
// Locks: the project lock is held by logical channels while they use the project and the ODX
// files, and by this channel while it replaces or frees them (never while it calls into a
// connection manager). The state lock is a leaf under it that also guards the current page, so
// GetChannelPriority (called under the control manager's session lock) never waits for a
// service.

#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadChannel.h>
#include <Zov/KVTDataCollection/Service/ZovKVTService.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CZovKVTConfigFileEx;
class CZovKVTError;
class CZovKVTResponseCacheStore;
class CZovODXFile;
class CZovODXDiagLayerContainer;
class CZovKVTDataStructure;

class CZovKVTControlChannel : public CZovKVTThreadChannel {
public:
    // Registry key and value that switch the heartbeat's removal of applications off (1).
    static constexpr const char* kHeartbeatKey = "SOFTWARE\\JavaSoft\\Prefs\\Brennack\\kvt";
    static constexpr const char* kDisableHeartbeatValue = "DisableHeartbeat";

    explicit CZovKVTControlChannel(Zov::KVT::Communication::ISocketFactory* factory);
    ~CZovKVTControlChannel() override;

    // 205: an empty project with the value's customer code; errors go to this connection.
    void OnStartDiagSessionExMessage(const StartDiagSessionExMessage& message) override;
    // 106: reads the project the data items name and loads its ODX files; 204, or 400.
    void fn_OnStartDiagMessage(StartDiagMessage message) override;
    // 105: closes the session's channels that did not ask to stay open, selects the page; 204.
    void fn_OnChangePageMessage(ChangePageMessage message) override;
    // 750: loads one ODX file of the ODX folder by name (once); answers 750 with no name.
    void OnLoadFileMessage(const LoadFileMessage& message) override;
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

    // Reads the project at `projectPath`, which must lie inside the project folder, and loads its
    // ODX files (106). The session
    // reports its errors on the error port from the start of the load on (a 205 is over). Throws
    // CZovKVTErrorRuntime when the project cannot be found (the previous project stays) or read
    // (the session is left without a project), and CZovKVTErrorODX when an ODX file does not load
    // (the project and the files loaded before stay; the session keeps its customer code). 0.
    virtual int LoadProject(const std::u16string& projectPath);
    // Files a loaded ODX file under the name; a file filed there before is destroyed.
    virtual void AddOdxFile(std::unique_ptr<CZovODXFile> file, const std::u16string& name);
    // The names of the loaded ODX files, in name order.
    std::vector<std::u16string> GetOdxFileNames();
    int GetCurrentPage() const;

    // Reports a failure by the session's rule: extended sessions get 400 on this connection with
    // (-1, error code), the others through the error manager with (runtime error table, runtime
    // error code).
    void ReportError(const CZovKVTError& error);
    // The same for a pair the runtime names itself (both kinds of session get the pair).
    void ReportError(int64_t errorType, int64_t errorCode);

    // What the session's logical channels use while they execute services.
    // The loaded project; null before the first 106 or 205. The pointers handed out here stay
    // valid while the caller holds the project lock.
    virtual CZovKVTConfigFileEx* GetProject();
    // The diagnostic layer container of the ODX file filed under `name`; null when none is.
    virtual CZovODXDiagLayerContainer* GetOdxContainer(const std::u16string& name);
    // Held by a logical channel while it looks up or converts against the project and the ODX
    // files, so that a reload or 205 cannot free them underneath.
    void LockProject();
    void UnlockProject();
    // The customer code of the project that 205 created or 106 loaded last.
    uint16_t GetSessionCustomerCode() const;

    // Held by an execution of a logical channel from its first look at the project or an ODX
    // file to its last use of what it found there (building the request, the engine run under the
    // container's shared lock, the conversion). 205, 106, 750 and the end of the session wait for
    // the executions under way before they destroy what they replaced, and executions that start
    // meanwhile wait for the replacement. Both waits are bounded (kProjectUseTimeout): an
    // execution that cannot start fails; replaced objects still in use after it are kept, never
    // freed under a running service.
    static constexpr std::chrono::seconds kProjectUseTimeout{60};
    class ProjectUse {
    public:
        explicit ProjectUse(CZovKVTControlChannel& control) : m_control(control), m_held(control.BeginProjectUse()) {}
        ~ProjectUse() {
            if (m_held) m_control.EndProjectUse();
        }
        ProjectUse(const ProjectUse&) = delete;
        ProjectUse& operator=(const ProjectUse&) = delete;
        bool Held() const { return m_held; }

    private:
        CZovKVTControlChannel& m_control;
        bool m_held;
    };
    bool BeginProjectUse();
    void EndProjectUse();

    // Response cache of the session: the key-parts forms build the key from the ODX file name,
    // the service's ODX id, a number and the request structure, and hand it out through `key`.
    virtual bool GetCachedResponses(const std::u16string& fileName, const std::u16string& serviceId, int number,
                                    CZovKVTDataStructure* request, int64_t maxAge, KVTDataResponseList& responses,
                                    std::u16string& key);
    virtual bool GetCachedResponses(const std::u16string& key, int64_t maxAge, KVTDataResponseList& responses);
    virtual bool StoreResponses(const std::u16string& key, const KVTDataResponseList& responses, int64_t lifetime);
    virtual bool LockCacheKey(const std::u16string& key);
    virtual bool UnlockCacheKey(const std::u16string& key);
    // The key of a request, as the key-parts form of GetCachedResponses builds it.
    virtual std::u16string BuildCacheKey(const std::u16string& fileName, const std::u16string& serviceId, int number,
                                         const CZovKVTDataStructure* request);
    // Removes the expired entries, or everything with onlyExpired false.
    virtual void PurgeResponseCaches(bool onlyExpired);
    CZovKVTResponseCacheStore& GetResponseCacheStore() { return *m_cache; }

protected:
    // The session's channels end while this object is still whole: their service threads read the
    // project through it until they stop. The session's status connection, served by this thread,
    // goes too.
    void OnThreadEnd() override;

private:
    class HeartbeatPause;
    class Replacement;
    using OdxFileMap = std::map<std::u16string, std::unique_ptr<CZovODXFile>>;

    // Waits until no execution uses the project and ODX files, holding new ones off; false after
    // kProjectUseTimeout. EndReplacement lets them go on.
    bool BeginReplacement();
    void EndReplacement();
    // Destroys replaced objects once nothing uses them; keeps them when `unused` is false.
    void DisposeReplaced(std::unique_ptr<CZovKVTConfigFileEx> project, OdxFileMap files, bool unused);
    // Puts `project` (null: none) in the session's project's place; the ODX files stay.
    void ReplaceProject(std::unique_ptr<CZovKVTConfigFileEx> project);

    // 107, heartbeat expiry and a closed connection: unload with stop, then forget the nets'
    // baud rates when this was the last control client.
    void EndSession();
    std::u16string ProjectDirectory();
    std::u16string OdxDirectory();

    // After the project use, before the ODX containers' locks (ZovKVTLockOrder.h).
    std::recursive_mutex m_projectLock;
    mutable std::mutex m_stateLock;  // leaf: project pointer, page
    std::unique_ptr<CZovKVTConfigFileEx> m_project;
    OdxFileMap m_odxFiles;  // under the project lock
    int m_currentPage = 0;
    std::atomic<uint16_t> m_sessionCustomerCode{0};
    std::unique_ptr<CZovKVTResponseCacheStore> m_cache;

    std::mutex m_useLock;  // leaf: the counts below
    std::condition_variable m_useChanged;
    int m_projectUsers = 0;
    int m_replacementsWaiting = 0;
    bool m_replacing = false;
    // Replaced objects an execution still used when their replacement gave up waiting.
    std::vector<std::unique_ptr<CZovKVTConfigFileEx>> m_keptProjects;
    std::vector<std::unique_ptr<CZovODXFile>> m_keptFiles;
};
