// Executions of the session's logical channels and the replacement of the project and ODX files:
// a writer-preferring gate, so that a replacement is not held off for ever by channels that keep
// executing, and replaced objects are destroyed only once no execution can still use them.
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>

#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTOdxReader/ZovODXFile.h>

bool CZovKVTControlChannel::BeginProjectUse() {
    std::unique_lock guard(m_useLock);
    if (!m_useChanged.wait_for(guard, kProjectUseTimeout,
                               [this] { return !m_replacing && m_replacementsWaiting == 0; }))
        return false;
    ++m_projectUsers;
    return true;
}

void CZovKVTControlChannel::EndProjectUse() {
    {
        std::lock_guard guard(m_useLock);
        --m_projectUsers;
    }
    m_useChanged.notify_all();
}

bool CZovKVTControlChannel::BeginReplacement() {
    std::unique_lock guard(m_useLock);
    ++m_replacementsWaiting;
    const bool unused =
        m_useChanged.wait_for(guard, kProjectUseTimeout, [this] { return !m_replacing && m_projectUsers == 0; });
    --m_replacementsWaiting;
    // Replacements run on this channel's thread one at a time; a late one still marks itself so
    // that new executions wait for its end.
    m_replacing = true;
    return unused;
}

void CZovKVTControlChannel::EndReplacement() {
    {
        std::lock_guard guard(m_useLock);
        m_replacing = false;
    }
    m_useChanged.notify_all();
}

void CZovKVTControlChannel::DisposeReplaced(std::unique_ptr<CZovKVTConfigFileEx> project, OdxFileMap files,
                                            bool unused) {
    if (unused) return;  // both go out of scope here
    if (!project && files.empty()) return;
    std::lock_guard guard(m_projectLock);
    if (project) m_keptProjects.push_back(std::move(project));
    for (auto& [name, file] : files)
        if (file) m_keptFiles.push_back(std::move(file));
}
