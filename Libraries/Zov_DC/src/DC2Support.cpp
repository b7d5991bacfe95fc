// The DC2 support object: the mirror project, its lock and the entries the runtime reports; the
// dispatch tables of the two hidden interfaces of a connection.
#include <Zov_DC/DC2Support.h>

namespace Zov::DC {

const DispTable& IHeartBeatChannel::DispatchTable() {
    static const DispTable table{nullptr, {}};
    return table;
}

const DispTable& IDC2Support::DispatchTable() {
    static const DispTable table{nullptr, {}};
    return table;
}

CDC2Support::~CDC2Support() = default;

CDC2Support* CreateDC2SupportObject() { return ComObject<CDC2Support>::CreatePlain(); }

std::u16string OdxFullFileName(const std::u16string& path, const std::u16string& fileName) {
    // A bare "\F.odx" would name a file at the root, which the runtime refuses.
    if (path.empty()) return fileName;
    if (path.back() == u'\\' || (!fileName.empty() && fileName.front() == u'\\')) return path + fileName;
    return path + u'\\' + fileName;
}

int64_t ServiceFlags(EServiceType type, uint32_t cacheTime, bool executeFlag) {
    int64_t flags = 0;
    switch (type) {
        case E_SERVICE_TRX: flags = 0x04; break;
        case E_SERVICE_TX: flags = 0x08; break;
        case E_SERVICE_RX: flags = 0x10; break;
    }
    if (cacheTime > 0) flags |= 0x20;
    if (executeFlag) flags |= 0x80;
    return flags;
}

IDC2SupportImpl::IDC2SupportImpl() : m_project(std::make_unique<CZovKVTConfigFileEx>()) {
    m_project->SetBuildOnDemand(true);
    m_project->SetLastIdServer(kFirstLastIdServer);
}

IDC2SupportImpl::~IDC2SupportImpl() {
    std::lock_guard guard(m_lock);
    m_project.reset();
}

CProjectLease IDC2SupportImpl::GetConfigFile() { return CProjectLease(m_lock, m_project.get()); }

void IDC2SupportImpl::AddEntry(const Zov::DC::CMessageOdxStructure* structure) {
    if (!structure) return;
    std::lock_guard guard(m_lock);
    m_project->AddEntry(structure->entryType, structure->parentId, structure->id, structure->name,
                        structure->secondText);
}

}  // namespace Zov::DC
