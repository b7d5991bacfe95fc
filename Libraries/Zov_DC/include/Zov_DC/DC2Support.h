#pragma once
// The connection's mirror of the runtime's project tree: a project built on demand from the
// structure entries the runtime reports (702) and from those the client creates itself before
// each execution, so that a service request names the service and its data by the runtime's ids.
// All data collection channels of one connection share it.

#include <Zov_DC/Error.h>
#include <Zov_DC/HeartBeatChannel.h>
#include <Zov_DC/ServiceInterfaces.h>

#include <Zov_DC/Client/CommunicationChannel.h>

#include <ZovKVTConfig/CZovKVTConfigFileEx.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Zov::DC {

struct IDC2Support : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = MakeGuid("9B097BB6-32A3-4E83-BFF0-D8EB50F0B4AE");
    static const DispTable& DispatchTable();
};

// The project with the mirror's lock held for as long as the lease lives.
class CProjectLease {
  public:
    CProjectLease(std::mutex& lock, CZovKVTConfigFileEx* project) : m_guard(lock), m_project(project) {}
    CZovKVTConfigFileEx* operator->() const { return m_project; }
    CZovKVTConfigFileEx& operator*() const { return *m_project; }
    CZovKVTConfigFileEx* Get() const { return m_project; }

  private:
    std::unique_lock<std::mutex> m_guard;
    CZovKVTConfigFileEx* m_project;
};

// The full ODX file name of a service: path and file name joined with '\' unless the path ends
// with one or the file name begins with one (the runtime reads '\' as a separator); an empty
// path gives the file name alone.
std::u16string OdxFullFileName(const std::u16string& path, const std::u16string& fileName);

// The StdServiceEx flags of a service type and the execution's options; a type outside the
// three known ones has no direction bit.
int64_t ServiceFlags(EServiceType type, uint32_t cacheTime, bool executeFlag);

// What decoding one exchange's responses found wrong. A response the mirror cannot name, or a
// parameter root that carried values none of which could be decoded, is told to the client;
// a response without parameters is not a fault.
struct DecodeReport {
    size_t added = 0;              // responses given to the service
    size_t unknownResponses = 0;   // 200s whose response entry neither the mirror nor the runtime knew
    size_t undecodedRoots = 0;     // responses whose parameters were sent but could not be decoded
    int64_t firstUnknownId = 0;    // the id of the first of either kind
    bool Failed() const { return unknownResponses > 0 || undecodedRoots > 0; }
    std::u16string Describe() const;
};

class IDC2SupportImpl : public DcObjectRoot, public IDC2Support, public Zov::DC::IStructureCollector {
  public:
    using DefaultInterface = IDC2Support;
    // The last server id a new mirror starts from; the runtime's own ids start elsewhere.
    static constexpr int64_t kFirstLastIdServer = 0x5555555555555555;

    IDC2SupportImpl();
    virtual ~IDC2SupportImpl();

    // The project, under the mirror's lock until the lease goes. Do not call into this object
    // while holding it.
    virtual CProjectLease GetConfigFile();

    // A structure entry the runtime reports: filed in the project. The project drops an entry
    // whose id is already taken or that does not fit under its parent.
    void AddEntry(const Zov::DC::CMessageOdxStructure* structure) override;

    // Walks the configured service against the mirror, creates what the mirror lacks (telling
    // the runtime: a batch of 700s for entries of client ids, a 703 for each response-side
    // entry of a service the mirror already had) and builds the ServiceCount with the service's
    // StdServiceEx. Null when a conversion failed, the runtime refused or answered an unusable
    // id, or an exchange failed; entries made before stay and are still announced. Never throws.
    std::unique_ptr<Zov::DC::CMessageServiceCount> ExecuteServiceCore(IServiceConfigured* service, uint32_t count,
                                                                      uint32_t priority, uint32_t interval,
                                                                      uint32_t cacheTime,
                                                                      Zov::DC::CCommunicationChannel* channel,
                                                                      bool skipStructures, bool executeFlag,
                                                                      IHeartBeatChannelImpl* heartbeat);

    // Turns the exchange's responses into COM responses added to the service (which the caller
    // empties first when it wants only these). Ids the mirror lacks are asked of the runtime
    // (701) on `channel`, each once and a bounded number per call. Never throws.
    DecodeReport DecodeResponses(IServiceConfigured* service, const Zov::DC::CMessageEndResponse* end, bool names,
                                 Zov::DC::CCommunicationChannel* channel);

  private:
    struct Conversion;
    class Converter;
    friend class Converter;

    std::mutex m_lock;
    std::unique_ptr<CZovKVTConfigFileEx> m_project;
};

class CDC2Support : public IDC2SupportImpl {
  public:
    // Out of line: the class's virtual table is then made in one translation unit only.
    ~CDC2Support() override;
    ZOV_COM_DISPATCH_METHODS(IDC2Support)
};

// A new DC2 support object with one reference for the caller (null when memory is short).
CDC2Support* CreateDC2SupportObject();

}  // namespace Zov::DC
