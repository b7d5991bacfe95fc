// Session state that the logical channels read from the control channel: the project and the
// ODX files (and how 106 loads them), the project lock, the customer code and the response cache.
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>

#include "Runtime/ZovKVTProjectLoading.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTResponseCache.h>

#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTOdxReader/ZovODXFile.h>

#include <optional>

int CZovKVTControlChannel::LoadProject(const std::u16string& projectPath) {
    // A session that loads a project reports its errors on the error port, this load's failure
    // included, even when it started with 205.
    SetExtendedSession(false);
    const std::u16string projectRoot = ProjectDirectory();
    // Only a project of the project folder is read for a client.
    const auto path = ZovKVTProjectLoading::ResolveAsGiven(projectRoot, projectPath);
    if (!path) throw CZovKVTErrorRuntime(DATA_RUNTIME_PROJECTFILE, u"Can't find projectfile");
    const bool raw = projectPath.size() >= 4 && projectPath.compare(projectPath.size() - 4, 4, u".dcp") == 0;
    // Read aside. A file that opens but cannot be read leaves the session without a project (its
    // old one is gone, as on any load that got that far; a project read in part is not kept).
    std::unique_ptr<CZovKVTConfigFileEx> project;
    bool opened = false;
    try {
        project = ZovKVTProjectLoading::ReadProjectFile(*path, raw, opened);
    } catch (const CZovKVTErrorRuntime&) {
        if (opened) ReplaceProject(nullptr);
        throw;
    }

    std::vector<ZovKVTProjectLoading::LoadedOdxFile> loaded;
    std::optional<CZovKVTErrorODX> failure;
    try {
        // The ODX files are loaded with the session's customer code as it was before this project:
        // its previous project's, or its 205's.
        ZovKVTProjectLoading::LoadOdxFiles(*project, path->parent_path(), projectRoot, OdxDirectory(),
                                           GetSessionCustomerCode(), loaded);
    } catch (const CZovKVTErrorODX& error) {
        // The project and the files loaded before the failing one stay.
        failure = error;
    }

    const uint16_t code = project->GetCustomerCode();
    const bool unused = BeginReplacement();
    {
        std::lock_guard projectGuard(m_projectLock);
        std::lock_guard stateGuard(m_stateLock);
        project.swap(m_project);
        for (auto& file : loaded) {
            // The first file of a name stays; the new one is destroyed below.
            auto& slot = m_odxFiles[file.name];
            if (!slot) slot = std::move(file.file);
        }
        // Only a load that succeeded makes the project's code the session's.
        if (!failure) m_sessionCustomerCode = code;
    }
    EndReplacement();
    // The old project and the surplus files (never handed out) go outside the lock.
    DisposeReplaced(std::move(project), {}, unused);
    loaded.clear();
    if (failure) throw *failure;
    return 0;
}

void CZovKVTControlChannel::ReplaceProject(std::unique_ptr<CZovKVTConfigFileEx> project) {
    const bool unused = BeginReplacement();
    {
        std::lock_guard projectGuard(m_projectLock);
        std::lock_guard stateGuard(m_stateLock);
        project.swap(m_project);
    }
    EndReplacement();
    DisposeReplaced(std::move(project), {}, unused);
}

void CZovKVTControlChannel::AddOdxFile(std::unique_ptr<CZovODXFile> file, const std::u16string& name) {
    if (!file) return;
    {
        std::lock_guard guard(m_projectLock);
        auto& slot = m_odxFiles[name];
        if (!slot) {
            slot = std::move(file);
            return;
        }
    }
    // Another file of the name is replaced: only once no execution uses it.
    const bool unused = BeginReplacement();
    {
        std::lock_guard guard(m_projectLock);
        m_odxFiles[name].swap(file);
    }
    EndReplacement();
    // `file` now holds the replaced one, which no execution uses any more.
    OdxFileMap replaced;
    if (file) replaced.emplace(name, std::move(file));
    DisposeReplaced(nullptr, std::move(replaced), unused);
}

std::vector<std::u16string> CZovKVTControlChannel::GetOdxFileNames() {
    std::lock_guard guard(m_projectLock);
    std::vector<std::u16string> names;
    for (const auto& [name, file] : m_odxFiles) names.push_back(name);
    return names;
}

CZovKVTConfigFileEx* CZovKVTControlChannel::GetProject() {
    std::lock_guard guard(m_stateLock);
    return m_project.get();
}

CZovODXDiagLayerContainer* CZovKVTControlChannel::GetOdxContainer(const std::u16string& name) {
    std::lock_guard guard(m_projectLock);
    const auto it = m_odxFiles.find(name);
    if (it == m_odxFiles.end() || !it->second) return nullptr;
    return it->second->GetDiagLayerContainer().Get();
}

void CZovKVTControlChannel::LockProject() { m_projectLock.lock(); }

void CZovKVTControlChannel::UnlockProject() { m_projectLock.unlock(); }

uint16_t CZovKVTControlChannel::GetSessionCustomerCode() const { return m_sessionCustomerCode.load(); }

std::u16string CZovKVTControlChannel::BuildCacheKey(const std::u16string& fileName, const std::u16string& serviceId,
                                                    int number, const CZovKVTDataStructure* request) {
    return ZovKVTCacheKey::BuildCacheKey(fileName, serviceId, number, request);
}

bool CZovKVTControlChannel::GetCachedResponses(const std::u16string& fileName, const std::u16string& serviceId,
                                               int number, CZovKVTDataStructure* request, int64_t maxAge,
                                               KVTDataResponseList& responses, std::u16string& key) {
    key = BuildCacheKey(fileName, serviceId, number, request);
    return GetCachedResponses(key, maxAge, responses);
}

bool CZovKVTControlChannel::GetCachedResponses(const std::u16string& key, int64_t maxAge,
                                               KVTDataResponseList& responses) {
    return m_cache->GetCachedResponses(key, maxAge, responses);
}

bool CZovKVTControlChannel::StoreResponses(const std::u16string& key, const KVTDataResponseList& responses,
                                           int64_t lifetime) {
    return m_cache->StoreResponses(key, responses, lifetime);
}

bool CZovKVTControlChannel::LockCacheKey(const std::u16string& key) { return m_cache->LockCacheKey(key); }

bool CZovKVTControlChannel::UnlockCacheKey(const std::u16string& key) { return m_cache->UnlockCacheKey(key); }

void CZovKVTControlChannel::PurgeResponseCaches(bool onlyExpired) { m_cache->PurgeResponseCaches(onlyExpired); }
