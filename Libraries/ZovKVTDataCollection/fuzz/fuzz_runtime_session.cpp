// A client's byte stream into one session of the runtime, in fragments whose sizes the input
// chooses: the control channel's handlers (106 project loads, 205, 105, 750 ODX file loads, 107)
// and the data port's (700, 701, 703, 152, ECU variant queries (150), and service requests (100),
// which are executed as a logical channel executes them: request data built against the loaded
// project, the ODX service run by the engine and its responses converted) all take their
// messages from it, as the session's channel thread serves them; a 150 runs on its worker thread
// while the stream waits for it. The engine talks to the scripted stand-in of the pass-through
// library, whose answers the input scripts, and reads a clock that moves on by itself, so that
// every wait for an answer ends at once. The session's status and error connections take the
// same stream. Nothing may crash or hang, and no name from the input may reach a file outside the
// project and ODX folders: a project and an ODX document outside them carry a canary name that
// must never show up in the session.
//
// Input: a byte choosing the fragment size, the stream; optionally followed by "ECU:" and the
// answers the pass-through library reads, each a length byte and that many bytes (CAN
// identifier, then the PDU).
#include "Zov/TestSupport/RuntimeFolders.h"
#include "Zov/TestSupport/TempFolder.h"

#include "../../ZovKVTCommLayer/tests/ScriptedSocket.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataPortMessages.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorCommunication.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTLogicalChannel.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRequestData.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTResponseConversion.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTStatusCommunication.h>
#include <Zov/KVTDataCollection/Service/ZovKVTService.h>

#include <Zov/Lock/Guard.h>
#include <Zov/Platform/Archive.h>
#include <Zov/Platform/SharedLibrary.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <ZovKVTOdxReader/ZovODXService.h>

#include "../tests/Protocol/PassThruStub/ZovPassThruStubControl.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

constexpr size_t kSessionMaxMessageSize = 64 * 1024;
constexpr char16_t kCanary[] = u"OutsideCanary";
constexpr std::string_view kEcuMark = "ECU:";
// Longer than any ECU variant query can take when nothing is wrong: a query still running then hangs.
constexpr std::chrono::seconds kQueryHang{60};

// The scripted pass-through library, loaded once for the process (the engines load it too).
IZovPassThruStub& Stub() {
    static Zov::Platform::SharedLibrary library;
    static IZovPassThruStub* const stub = [] {
        if (library.Load("ZOV00132", ZOV_FUZZ_STUB_FOLDER) != Zov::Platform::LibraryStatus::Success) std::abort();
        auto control = library.FunctionNamed<PFN_ZovPassThruStub_Control>("ZovPassThruStub_Control");
        if (!control || !control()) std::abort();
        return control();
    }();
    return *stub;
}

// The engine of the session's logical channel, on a clock that moves on by 20 ms at every reading.
class FuzzEngine : public CZovKVTService {
public:
    FuzzEngine() : CZovKVTService(ZOV_FUZZ_STUB_FOLDER) {}

protected:
    uint32_t fn_GetTickCount() const override { return m_now += 20; }

private:
    mutable uint32_t m_now = 5000;
};

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// A project in the bare record form of ".dcp" files.
void WriteProject(const fs::path& file, const std::u16string& name, const std::vector<std::u16string>& odxFiles) {
    CZovKVTConfigFileEx project;
    project.SetProjectName(name);
    for (const auto& odx : odxFiles) project.AddOdxFile(odx, {}, {});
    Zov::Platform::Archive ar;
    project.StoreBareRecord(ar);
    const auto& bytes = ar.StoredBytes();
    WriteText(file, std::string(bytes.begin(), bytes.end()));
}

// <scratch>/projects and <scratch>/odx are the session's folders: the sample project and ODX
// documents, projects whose ODX entries lead outside, and links to outside. <scratch>/outside holds
// the canaries: a project named OutsideCanary and the sample documents with the base variant
// renamed so.
struct Folders {
    fs::path projects, odx;
    Folders() {
        const fs::path root = Zov::TestSupport::ProcessScratchFolder();
        projects = root / "projects";
        odx = root / "odx";
        const fs::path outside = root / "outside";
        for (const auto& f : {projects, odx, outside, root / "registry"}) fs::create_directories(f);
        setenv("ZOV_REGISTRY", (root / "registry").c_str(), 1);
        Zov::TestSupport::SetRuntimeFolderPaths(odx, projects);

        const fs::path samples = ZOV_SAMPLES_FOLDER;
        fs::copy_file(samples / "projects" / "DemoEcu.dcp", projects / "DemoEcu.dcp");
        for (const auto& entry : fs::directory_iterator(samples / "odx")) {
            fs::copy_file(entry.path(), odx / entry.path().filename());
            fs::copy_file(entry.path(), outside / entry.path().filename());
        }
        std::string document = ReadText(outside / "DemoEcu.odx");
        const std::string shortName = "<SHORT-NAME>DemoEcu</SHORT-NAME>";
        const size_t at = document.find(shortName, document.find("<BASE-VARIANT "));
        if (at == std::string::npos) std::abort();
        document.replace(at, shortName.size(), "<SHORT-NAME>OutsideCanary</SHORT-NAME>");
        WriteText(outside / "DemoEcu.odx", document);
        WriteProject(outside / "Outside.dcp", kCanary, {});
        fs::create_directory_symlink("../outside", projects / "link");
        fs::create_directory_symlink("../outside", odx / "link");
        int n = 0;
        for (const char16_t* entry : {u"../outside/DemoEcu.odx", u"x/../../outside/DemoEcu.odx", u"link/DemoEcu.odx",
                                      u"..\\outside\\DemoEcu.odx", u"x\\..\\link\\DemoEcu.odx"})
            WriteProject(projects / ("Escape" + std::to_string(++n) + ".dcp"), u"Escape", {entry});

        // The runtime's error log opens in the current folder on first use: here in the scratch
        // folder.
        const fs::path current = fs::current_path();
        fs::current_path(root);
        CZovKVTLog::Instance();
        fs::current_path(current);
    }
};

// The session's control channel, which here also serves the data port's messages.
class Session;

class DataPortHost : public IZovKVTDataPortHost {
public:
    DataPortHost(Session& session, std::u16string odxFolder, ScriptedSocketFactory& factory)
        : m_session(session), m_odxFolder(std::move(odxFolder)), m_answers(&factory) {
        m_answers.SetSocketStatus(KVTComProtocoll::eSocketAccepted);
    }
    CZovKVTControlChannel* FindControlChannel(bool& reachable) override;
    void SendLocked(const std::function<void(KVTComProtocoll&)>& write) override {
        std::lock_guard guard(m_sendLock);
        write(m_answers);
    }
    std::u16string GetOdxDirectory() override { return m_odxFolder; }
    bool StopHeartbeatTimer() override { return false; }
    void StartHeartbeatTimer() override {}
    void AddOdxFile(CZovKVTControlChannel& control, std::unique_ptr<CZovODXFile> file,
                    const std::u16string& name) override {
        control.AddOdxFile(std::move(file), name);
    }
    void RunExclusive(const std::function<void()>& work) override {
        struct Done {
            DataPortHost& host;
            ~Done() {
                std::lock_guard guard(host.m_doneLock);
                ++host.m_done;
                host.m_doneChanged.notify_all();
            }
        };
        std::lock_guard guard(m_executeLock);
        Done done{*this};
        work();
    }
    // The exclusive runs finished so far (only ECU variant queries run exclusively).
    uint64_t Done() {
        std::lock_guard guard(m_doneLock);
        return m_done;
    }
    // Waits until `count` have finished; a query that runs on for far too long hangs.
    void WaitDone(uint64_t count) {
        std::unique_lock guard(m_doneLock);
        if (!m_doneChanged.wait_for(guard, kQueryHang, [&] { return m_done >= count; })) std::abort();
    }
    CZovKVTService& GetEngine() override { return m_engine; }
    void BuildRequestData(const StdServiceExMessage& request, CZovKVTConfigFileEx& project,
                          CZovKVTDataStructure& structure) override {
        CZovKVTRequestData::fn_CreateRequestData(request, project, structure);
    }
    void ReportError(const CZovKVTError&) override {}

private:
    Session& m_session;
    std::u16string m_odxFolder;
    std::mutex m_sendLock;
    std::mutex m_executeLock;
    std::mutex m_doneLock;
    std::condition_variable m_doneChanged;
    uint64_t m_done = 0;
    KVTComProtocoll m_answers;  // the data connection's answers (discarded)
    FuzzEngine m_engine;
};

class Session : public CZovKVTControlChannel {
public:
    Session(ScriptedSocketFactory& factory, const std::u16string& odxFolder)
        : CZovKVTControlChannel(&factory), m_host(*this, odxFolder, factory), m_dataPort(m_host) {
        m_dataPort.SetServiceRetryPause(std::chrono::milliseconds(0));
    }
    ~Session() override { m_dataPort.Shutdown(); }

    void OnOdxStructureMessage(const OdxStructureMessage& message) override { m_dataPort.OnOdxStructureMessage(message); }
    void OnRequestOdxStructureMessage(const RequestOdxStructureMessage& message) override {
        m_dataPort.OnRequestOdxStructureMessage(message);
    }
    void OnSuggestOdxStructureMessage(SuggestOdxStructureMessage& message) override {
        m_dataPort.OnSuggestOdxStructureMessage(message);
    }
    void OnGenerateTexttableMapping(const GenerateTexttableMappingMessage& message) override {
        m_dataPort.OnGenerateTexttableMapping(message);
    }
    // On its worker thread; the stream goes on when it is done.
    void OnQueryEcuVariant(const QueryEcuVariantMessage& message) override {
        const uint64_t before = m_host.Done();
        m_dataPort.OnQueryEcuVariant(message);
        m_host.WaitDone(before + 1);
    }
    // Service requests, executed as the logical channel executes them.
    void fn_OnServiceCountMessage(ServiceCountMessage message) override {
        for (const StdServiceExMessage& request : message.items) Execute(request);
    }

    // Aborts when anything of the session came from outside its folders.
    void CheckConfinement() {
        LockProject();
        if (const CZovKVTConfigFileEx* project = GetProject(); project && project->GetProjectName() == kCanary)
            std::abort();
        for (const auto& name : GetOdxFileNames()) {
            CZovODXDiagLayerContainer* container = GetOdxContainer(name);
            if (!container) continue;
            for (uint32_t i = 0; i < container->GetBaseVariantCount(); ++i) {
                const auto variant = container->GetBaseVariantByIndex(i);
                if (variant.Get() && variant->GetShortName() == kCanary) std::abort();
            }
        }
        UnlockProject();
    }

private:
    void Execute(const StdServiceExMessage& request) {
        const ProjectUse use(*this);
        if (!use.Held()) std::abort();  // nothing else holds the project here
        CZovKVTConfigFileEx* project = nullptr;
        CZovKVTConfigServiceEx* entry = nullptr;
        std::u16string odxId, fileName;
        uint32_t net = 0;
        CZovODXDiagLayerContainer* container = nullptr;
        CZovODXService* odxService = nullptr;
        LockProject();
        project = GetProject();
        entry = project ? project->GetServiceById(request.serviceId) : nullptr;
        if (entry) {
            odxId = entry->GetODXId();
            if (entry->GetParent()) fileName = entry->GetParent()->GetFileName();
            net = CZovKVTRequestData::fn_GetRequestNet(request, entry->GetNet());
            container = GetOdxContainer(fileName);
            if (container) odxService = container->GetServiceById(odxId).Get();
        }
        UnlockProject();
        if (!odxService) {
            // The request data is still built, as for a service the ODX files do not hold yet.
            LockProject();
            if (project) {
                CZovKVTDataStructure data;
                try {
                    m_host.BuildRequestData(request, *project, data);
                } catch (const CZovKVTError&) {
                }
            }
            UnlockProject();
            return;
        }
        KVTDataResponseList responses;
        try {
            Zov::Lock::CGuardShared shared(container->GetLock());
            CZovKVTDataStructure data;
            m_host.BuildRequestData(request, *project, data);
            m_host.GetEngine().fn_ExecuteService(net, odxService, &data, responses, !request.isEx, false,
                                                 m_dataPort.GetTexttableMapping(), &shared);
        } catch (const CZovKVTError&) {
            return;
        }
        CZovKVTControlChannelProjectLock lock(*this);
        if (request.isEx) {
            std::vector<OdxStructureCountMessage> announcements;
            CZovKVTResponseConversion::fn_ConvertResponsesFull(*odxService, *entry, responses,
                                                               fn_CreateResponseOptions(request.options), *project,
                                                               lock, announcements, &container->GetLock());
        } else {
            CZovKVTResponseConversion::fn_ConvertResponsesLegacy(*entry, responses, lock);
        }
    }

    DataPortHost m_host;
    CZovKVTDataPortMessages m_dataPort;
};

CZovKVTControlChannel* DataPortHost::FindControlChannel(bool& reachable) {
    reachable = true;
    return &m_session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Folders folders;
    static ScriptedSocketFactory listenFactory;
    // The control port's manager, never listening: it gives the channel its folders.
    static CZovKVTControlConnectionManager manager(nullptr, 0, &listenFactory, -1);
    if (size < 1) return 0;
    // The first byte chooses the fragment size; the rest is the stream.
    const size_t fragment = size_t(data[0]) * 37 % 8192 + 1;
    ++data;
    --size;

    // The answers the pass-through library reads, when the input scripts them.
    IZovPassThruStub& stub = Stub();
    stub.Reset();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const size_t mark = text.rfind(kEcuMark); mark != std::string_view::npos) {
        for (size_t at = mark + kEcuMark.size(); at < size;) {
            const size_t length = std::min<size_t>(data[at], size - at - 1);
            PASSTHRU_MSG message{};
            message.ProtocolID = 6;
            message.DataSize = uint32_t(length);
            std::memcpy(message.Data, data + at + 1, length);
            stub.QueueReadMessage(message);
            at += 1 + length;
        }
        size = mark;
    }

    ScriptedSocketFactory factory;
    auto session = std::make_unique<Session>(factory, manager.GetOdxDirectory());
    auto* socket = static_cast<ScriptedSocket*>(session->GetSocket());
    session->SetMaxMessageSize(kSessionMaxMessageSize);
    session->SetSocketStatus(KVTComProtocoll::eSocketAccepted);
    session->SetConnectionManager(&manager);
    session->SetSessionId(1);
    // The session's status and error connections get the same stream (without a manager: a 605
    // is answered, and nothing files them).
    CZovKVTStatusCommunication status(&factory, 23, u"1.0.0");
    CZovKVTErrorCommunication errors(&factory);
    CZovKVTCommBase* const ports[] = {&status, &errors};
    for (CZovKVTCommBase* port : ports) {
        port->SetMaxMessageSize(kSessionMaxMessageSize);
        port->SetSocketStatus(KVTComProtocoll::eSocketAccepted);
        port->SetSessionId(1);
    }
    for (size_t at = 0; at < size; at += fragment) {
        const std::vector<uint8_t> piece(data + at, data + std::min(size, at + fragment));
        socket->Feed(piece);
        session->OnReceive(0);
        session->CheckConfinement();
        for (CZovKVTCommBase* port : ports) {
            static_cast<ScriptedSocket*>(port->GetSocket())->Feed(piece);
            port->OnReceive(0);
        }
    }
    session->OnReceive(0);
    session->CheckConfinement();
    session->OnClose(0);
    for (CZovKVTCommBase* port : ports) port->OnClose(0);
    return 0;
}
