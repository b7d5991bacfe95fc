// A client's byte stream into one session of the runtime, in fragments whose sizes the input
// chooses: the control channel's handlers (106 project loads, 205, 105, 750 ODX file loads, 107)
// and the data port's (700, 701, 703, 152, and the request data that service requests build
// against the loaded project) all take their messages from it, on one thread as the session's
// channel thread serves them. Nothing may crash or hang, and no name from the input may reach a
// file outside the project and ODX folders: a project and an ODX document outside them carry a
// canary name that must never show up in the session.
#include "Zov/TestSupport/TempFolder.h"

#include "../../ZovKVTCommLayer/tests/ScriptedSocket.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataPortMessages.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRequestData.h>

#include <Zov/Platform/Archive.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXFile.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr size_t kSessionMaxMessageSize = 64 * 1024;
constexpr char16_t kCanary[] = u"OutsideCanary";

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
        setenv(CZovKVTControlConnectionManager::kProjectDirectoryVariable, (projects.string() + "/").c_str(), 1);
        setenv(CZovKVTControlConnectionManager::kOdxDirectoryVariable, (odx.string() + "/").c_str(), 1);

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
        std::lock_guard guard(m_executeLock);
        work();
    }
    // Only ECU variant queries (150) use the engine, and they are not sent here.
    CZovKVTService& GetEngine() override { std::abort(); }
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
    KVTComProtocoll m_answers;  // the data connection's answers (discarded)
};

class Session : public CZovKVTControlChannel {
public:
    Session(ScriptedSocketFactory& factory, const std::u16string& odxFolder)
        : CZovKVTControlChannel(&factory), m_host(*this, odxFolder, factory), m_dataPort(m_host) {}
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
    // Service requests: their request data is built against the project, as an execution does.
    void fn_OnServiceCountMessage(ServiceCountMessage message) override {
        for (const StdServiceExMessage& request : message.items) {
            LockProject();
            if (CZovKVTConfigFileEx* project = GetProject()) {
                CZovKVTDataStructure data;
                try {
                    m_host.BuildRequestData(request, *project, data);
                } catch (const CZovKVTError&) {
                }
            }
            UnlockProject();
        }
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

    ScriptedSocketFactory factory;
    auto session = std::make_unique<Session>(factory, manager.GetOdxDirectory());
    auto* socket = static_cast<ScriptedSocket*>(session->GetSocket());
    session->SetMaxMessageSize(kSessionMaxMessageSize);
    session->SetSocketStatus(KVTComProtocoll::eSocketAccepted);
    session->SetConnectionManager(&manager);
    session->SetSessionId(1);
    for (size_t at = 0; at < size; at += fragment) {
        socket->Feed(std::vector<uint8_t>(data + at, data + std::min(size, at + fragment)));
        session->OnReceive(0);
        session->CheckConfinement();
    }
    session->OnReceive(0);
    session->CheckConfinement();
    session->OnClose(0);
    return 0;
}
