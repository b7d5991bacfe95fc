// The ODX structure (700 to 704), ECU variant (150/151) and text-table (152) messages of the
// data port, answered for a channel whose connection records the bytes it sends.

#include "../../../ZovKVTCommLayer/tests/ScriptedSocket.h"
#include "Runtime/ResponseTestSupport.h"
#include "Runtime/RuntimeClient.h"
#include "Runtime/RuntimeHarness.h"
#include "Support/LogLines.h"
#include "Service/ServiceStubFixture.h"
#include "Zov/TestSupport/TempFolder.h"

#include <Zov/KVT/CommLayer/KVTComProtocoll.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataPortMessages.h>
#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTOdxReader/ZovODXFile.h>

#include <condition_variable>
#include <unistd.h>
#include <fstream>
#include <map>

using namespace ResponseTest;

namespace {

namespace fs = std::filesystem;

// A control channel that holds a project and ODX files handed to it, as a loaded session does.
class TestControl : public CZovKVTControlChannel {
public:
    TestControl() : CZovKVTControlChannel(nullptr) {}
    CZovKVTConfigFileEx* GetProject() override { return project; }
    CZovODXDiagLayerContainer* GetOdxContainer(const std::u16string& name) override {
        if (auto it = borrowed.find(name); it != borrowed.end()) return it->second;
        auto it = files.find(name);
        return it == files.end() ? nullptr : it->second->GetDiagLayerContainer().Get();
    }
    CZovKVTConfigFileEx* project = nullptr;
    std::map<std::u16string, std::unique_ptr<CZovODXFile>> files;
    std::map<std::u16string, CZovODXDiagLayerContainer*> borrowed;
};

class TestHost : public IZovKVTDataPortHost {
public:
    TestHost() : socket(factory.last) {}

    CZovKVTControlChannel* FindControlChannel(bool& isReachable) override {
        isReachable = reachable;
        return reachable && hasControl ? &control : nullptr;
    }
    void LockProject(CZovKVTControlChannel&) override {
        projectMutex.lock();
        ++projectLocks;
    }
    void UnlockProject(CZovKVTControlChannel&) override { projectMutex.unlock(); }
    void SendLocked(const std::function<void(KVTComProtocoll&)>& write) override {
        std::lock_guard lock(sendMutex);
        write(connection);
        sent.notify_all();
    }
    std::u16string GetOdxDirectory() override { return odxDirectory; }
    bool StopHeartbeatTimer() override {
        ++heartbeatStops;
        return true;
    }
    void StartHeartbeatTimer() override { ++heartbeatStarts; }
    void AddOdxFile(CZovKVTControlChannel&, std::unique_ptr<CZovODXFile> file, const std::u16string& name) override {
        control.files[name] = std::move(file);
    }
    void RunExclusive(const std::function<void()>& work) override {
        std::lock_guard lock(executeMutex);
        work();
    }
    CZovKVTService& GetEngine() override { return *engine; }
    void BuildRequestData(const StdServiceExMessage&, CZovKVTConfigFileEx&, CZovKVTDataStructure&) override {}
    void ReportError(const CZovKVTError& error) override {
        std::lock_guard lock(sendMutex);
        errors.push_back(error.fn_GetErrorCode());
        sent.notify_all();
    }

    // The bytes sent so far, once there are at least `count` (or what there is after the wait).
    std::vector<uint8_t> WaitForBytes(size_t count) {
        std::unique_lock lock(sendMutex);
        sent.wait_for(lock, KVTTest::kAnswerWait, [&] { return socket->sent.size() >= count; });
        return socket->sent;
    }
    std::vector<uint32_t> WaitForErrors(size_t count) {
        std::unique_lock lock(sendMutex);
        sent.wait_for(lock, KVTTest::kAnswerWait, [&] { return errors.size() >= count; });
        return errors;
    }
    std::vector<uint8_t> Sent() {
        std::lock_guard lock(sendMutex);
        return socket->sent;
    }

    ScriptedSocketFactory factory;
    KVTComProtocoll connection{&factory};
    ScriptedSocket* socket;
    TestControl control;
    bool reachable = true;
    bool hasControl = true;
    std::atomic<int> projectLocks{0};
    std::u16string odxDirectory;
    CZovKVTService* engine = nullptr;
    std::mutex projectMutex;
    std::mutex sendMutex;
    std::mutex executeMutex;
    std::condition_variable sent;
    std::vector<uint32_t> errors;
    int heartbeatStops = 0;
    int heartbeatStarts = 0;
};

std::vector<uint8_t> Use(int64_t id) { return Wire().Long(704).Long(id).bytes; }
std::vector<uint8_t> Structure700(int64_t kind, int64_t parent, int64_t id, const std::u16string& name,
                                  const std::u16string& extra = u"") {
    return Wire().Long(700).Long(kind).Long(parent).Long(id).Text(name).Text(extra).bytes;
}

class DataPortMessagesTest : public ::testing::Test {
protected:
    DataPortMessagesTest() : project(u"BV_DemoEcu.DS_ReadEcuStatus") {
        host.control.project = &project.project;
        ports = std::make_unique<CZovKVTDataPortMessages>(host);
    }
    ~DataPortMessagesTest() override { ports.reset(); }

    Project project;
    TestHost host;
    std::unique_ptr<CZovKVTDataPortMessages> ports;
};

// 701 for a service with a request and two responses, one negative: the service, its request
// with its tree, then each response with its tree, in the project's order.
TEST_F(DataPortMessagesTest, RequestOdxStructureDescribesAServiceInTreeOrder) {
    CZovKVTConfigFileEx& p = project.project;
    ASSERT_TRUE(p.AddEntry(3, 2, 10, u"BV_DemoEcu.RQ_ReadEcuStatus", u""));
    ASSERT_TRUE(p.AddEntry(6, 10, 11, u"RQ", u""));
    ASSERT_TRUE(p.AddEntry(5, 11, 12, u"DataIdentifier", u""));
    ASSERT_TRUE(p.AddEntry(13, 2, 20, u"BV_DemoEcu.PR_ReadEcuStatus", u""));
    ASSERT_TRUE(p.AddEntry(6, 20, 21, u"PR", u""));
    ASSERT_TRUE(p.AddEntry(7, 21, 22, u"Records", u""));
    ASSERT_TRUE(p.AddEntry(8, 22, 23, u"Record", u"0"));
    ASSERT_TRUE(p.AddEntry(15, 23, 24, u"Dtc", u""));
    ASSERT_TRUE(p.AddEntry(11, 24, 25, u"P0100", u""));
    ASSERT_TRUE(p.AddEntry(14, 2, 30, u"BV_DemoEcu.NR_General", u""));
    ASSERT_TRUE(p.AddEntry(6, 30, 31, u"NR", u""));
    ASSERT_TRUE(p.AddEntry(16, 31, 32, u"Mux", u""));
    ASSERT_TRUE(p.AddEntry(12, 32, 33, u"Case1", u""));
    ASSERT_TRUE(p.AddEntry(17, 31, 34, u"Table", u""));
    ASSERT_TRUE(p.AddEntry(18, 34, 35, u"Row", u""));
    ASSERT_TRUE(p.AddEntry(9, 31, 36, u"Env", u""));
    ASSERT_TRUE(p.AddEntry(10, 36, 37, u"Block", u""));

    ports->OnRequestOdxStructureMessage(RequestOdxStructureMessage{2});
    std::vector<uint8_t> children;
    for (const std::vector<uint8_t>& m : {
             Structure700(2, 1, 2, u"BV_DemoEcu.DS_ReadEcuStatus"),
             Structure700(3, 2, 10, u"BV_DemoEcu.RQ_ReadEcuStatus"),
             Structure700(6, 10, 11, u"RQ"),
             Structure700(5, 11, 12, u"DataIdentifier"),
             Structure700(13, 2, 20, u"BV_DemoEcu.PR_ReadEcuStatus"),
             Structure700(6, 20, 21, u"PR"),
             Structure700(7, 21, 22, u"Records"),
             Structure700(8, 22, 23, u"Record", u"0"),
             Structure700(15, 23, 24, u"Dtc"),
             Structure700(11, 24, 25, u"P0100"),
             Structure700(14, 2, 30, u"BV_DemoEcu.NR_General"),
             Structure700(6, 30, 31, u"NR"),
             // The children of a structure come in the project's order of its children.
         })
        children.insert(children.end(), m.begin(), m.end());
    std::vector<OdxStructureMessage> nr;
    CZovKVTDataPortMessages::GetOdxStructureMessageParamBase(*p.GetParamById(31), nr);
    ASSERT_EQ(nr.size(), 7u);
    for (size_t i = 1; i < nr.size(); ++i) {
        const std::vector<uint8_t> m = CL::Encode(CL::kServerToClient, nr[i]);
        children.insert(children.end(), m.begin(), m.end());
    }
    EXPECT_EQ(Hex(host.Sent()), Hex(Concat({Wire().Long(702).Long(18).bytes, children})));
    // What each child of NR stands for.
    std::map<int64_t, int64_t> kinds;
    for (const OdxStructureMessage& m : nr) kinds[m.value3] = m.value1;
    EXPECT_EQ(kinds, (std::map<int64_t, int64_t>{{31, 6}, {32, 16}, {33, 12}, {34, 17}, {35, 18}, {36, 9}, {37, 10}}));
}

TEST_F(DataPortMessagesTest, RequestOdxStructureForAnUnknownIdOrWithoutControlChannel) {
    ports->OnRequestOdxStructureMessage(RequestOdxStructureMessage{999});
    host.hasControl = false;
    ports->OnRequestOdxStructureMessage(RequestOdxStructureMessage{2});
    host.reachable = false;
    ports->OnRequestOdxStructureMessage(RequestOdxStructureMessage{2});
    const std::vector<uint8_t> empty = Wire().Long(702).Long(0).bytes;
    EXPECT_EQ(Hex(host.Sent()), Hex(Concat({empty, empty})));
}

// A tree that a client built entry by entry far deeper than a thread's stack is described whole.
TEST_F(DataPortMessagesTest, RequestOdxStructureDescribesATreeOfAnyDepth) {
    constexpr int64_t kDepth = 200000;
    ports->OnOdxStructureMessage(OdxStructureMessage{3, 2, 40, u"BV_DemoEcu.RQ_ReadEcuStatus", u""});
    ASSERT_TRUE(project.project.AddEntry(6, 40, 41, u"root", u""));
    for (int64_t id = 42; id <= 41 + kDepth; ++id) ASSERT_TRUE(project.project.AddEntry(6, id - 1, id, u"N", u""));
    ports->OnRequestOdxStructureMessage(RequestOdxStructureMessage{41});
    const std::vector<uint8_t> sent = host.Sent();
    ASSERT_GE(sent.size(), 16u);
    EXPECT_EQ(Zov::Platform::LoadLE64(sent.data()), 702u);
    EXPECT_EQ(Zov::Platform::LoadLE64(sent.data() + 8), uint64_t(kDepth + 1));
    // The deepest node comes last, below the one before it.
    const std::vector<uint8_t> last = Structure700(6, 40 + kDepth, 41 + kDepth, u"N");
    ASSERT_GE(sent.size(), last.size());
    EXPECT_EQ(Hex(std::vector<uint8_t>(sent.end() - std::ptrdiff_t(last.size()), sent.end())), Hex(last));
}

TEST_F(DataPortMessagesTest, OdxStructureAddsEntriesOnlyToBuildOnDemandProjects) {
    ports->OnOdxStructureMessage(OdxStructureMessage{3, 2, 40, u"BV_DemoEcu.RQ_ReadEcuStatus", u""});
    EXPECT_NE(project.project.GetRequestById(40), nullptr);
    project.project.SetBuildOnDemand(false);
    ports->OnOdxStructureMessage(OdxStructureMessage{13, 2, 41, u"BV_DemoEcu.PR_ReadEcuStatus", u""});
    EXPECT_EQ(project.project.GetResponseById(41), nullptr);
    EXPECT_TRUE(host.Sent().empty());
}

// A client's ODX file entry loads the file, but only from inside the ODX folder.
TEST_F(DataPortMessagesTest, OdxFileEntryLoadsFilesOfTheOdxFolderOnly) {
    host.odxDirectory = Zov::Platform::Utf8ToUtf16((fs::path(ZOV_ODX_TEST_DATA) / "uds-ecu").string());
    ports->OnOdxStructureMessage(OdxStructureMessage{1, 0, 50, u"DemoEcu.odx", u""});
    ASSERT_TRUE(host.control.files.count(u"DemoEcu.odx"));
    EXPECT_NE(host.control.GetOdxContainer(u"DemoEcu.odx"), nullptr);
    EXPECT_EQ(host.heartbeatStops, 1);
    EXPECT_EQ(host.heartbeatStarts, 1);

    // The reader's other test data lies beside the folder: not for clients (the log says so). A
    // file of the folder that does not load is freed, and nothing is logged of it.
    const std::u16string missing = u"missing-" + Zov::Platform::Utf8ToUtf16(std::to_string(getpid())) + u".odx";
    ports->OnOdxStructureMessage(OdxStructureMessage{1, 0, 51, u"..\\uds-ecu\\..\\uds-ecu-copy.odx", u""});
    ports->OnOdxStructureMessage(OdxStructureMessage{1, 0, 52, missing, u""});
    EXPECT_EQ(host.control.files.size(), 1u);
    for (const std::string& line : ReadLines(CZovKVTLog::Instance().Path()))
        EXPECT_EQ(line.find(Zov::Platform::Utf16ToUtf8(missing)), std::string::npos) << line;
    EXPECT_NE(project.project.GetODXFileById(51), nullptr) << "the entry is added all the same";
    EXPECT_NE(project.project.GetODXFileById(52), nullptr);
}

TEST(ClientOdxFile, ResolvesOnlyInsideTheFolder) {
    Zov::TestSupport::TempFolder temp;
    const fs::path folder = temp.Path() / "odx";
    fs::create_directories(folder / "sub");
    std::ofstream(temp.Path() / "secret.odx") << "x";
    fs::create_directory_symlink(temp.Path(), folder / "up");
    const std::u16string base = Zov::Platform::Utf8ToUtf16(folder.string());
    struct Case {
        std::u16string name;
        bool inside;
    };
    const Case cases[] = {
        {u"a.odx", true},
        {u"sub\\b.odx", true},
        {u"sub/../c.odx", true},
        {u"..\\secret.odx", false},
        {u"sub/../../secret.odx", false},
        {u"up/secret.odx", false},
        // ".." after a folder that does not exist, then the link.
        {u"nothere/../up/secret.odx", false},
        {u"sub\\..\\nothere\\..\\up\\secret.odx", false},
        {u"nothere/../sub/e.odx", true},
        {Zov::Platform::Utf8ToUtf16((temp.Path() / "secret.odx").string()), false},
        {Zov::Platform::Utf8ToUtf16((folder / "d.odx").string()), true},
        {u"", false},
        {u".", false},
    };
    for (const Case& c : cases) {
        const std::optional<fs::path> resolved = fn_ResolveClientOdxFile(base, c.name);
        EXPECT_EQ(resolved.has_value(), c.inside) << Zov::Platform::Utf16ToUtf8(c.name);
    }
    EXPECT_FALSE(fn_ResolveClientOdxFile(u"", u"a.odx"));
}

// ---- 703 ------------------------------------------------------------------------------------

TEST_F(DataPortMessagesTest, SuggestGivesTheProposedIdOrTheNextServerId) {
    // Free id, existing parent: taken as proposed.
    ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{3, 2, 60, u"BV_DemoEcu.RQ_ReadEcuStatus", u""});
    EXPECT_EQ(Hex(host.WaitForBytes(16)), Hex(Use(60)));
    EXPECT_NE(project.project.GetRequestById(60), nullptr);
    // An id the service already has: the next server id.
    ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{13, 2, 2, u"BV_DemoEcu.PR_ReadEcuStatus", u""});
    // An entry that exists under its parent by name: its id, nothing added.
    ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{13, 2, 70, u"BV_DemoEcu.PR_ReadEcuStatus", u""});
    // A file entry of that name exists (no parent).
    ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{1, 0, 71, u"DemoEcu.odx", u""});
    // A kind the parent cannot hold: refused, id 0.
    ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{2, 2, 72, u"Nested", u""});
    EXPECT_EQ(Hex(host.WaitForBytes(5 * 16)), Hex(Concat({Use(60), Use(1001), Use(1001), Use(1), Use(0)})));
    EXPECT_EQ(project.project.GetResponseById(1001)->GetODXId(), u"BV_DemoEcu.PR_ReadEcuStatus");
    EXPECT_EQ(project.project.GetResponseById(70), nullptr);
    EXPECT_EQ(project.project.GetLastIdServer(), 1001);
}

TEST_F(DataPortMessagesTest, SuggestWaitsForItsParent) {
    ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{6, 80, 81, u"Root", u""});
    ports->OnOdxStructureMessage(OdxStructureMessage{3, 2, 80, u"BV_DemoEcu.RQ_ReadEcuStatus", u""});
    EXPECT_EQ(Hex(host.WaitForBytes(16)), Hex(Use(81)));
    EXPECT_NE(project.project.GetParamById(81), nullptr);
}

// The channel closes while its 703 waits for a parent that never comes, with a second 703
// queued behind it: both are answered with id 0 and nothing runs afterwards.
TEST_F(DataPortMessagesTest, ClosedChannelEndsWaitingSuggestions) {
    ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{6, 90, 91, u"Root", u""});
    ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{3, 2, 92, u"BV_DemoEcu.RQ_ReadEcuStatus", u""});
    ports->Shutdown();
    EXPECT_EQ(Hex(host.Sent()), Hex(Concat({Use(0), Use(0)})));
    EXPECT_EQ(project.project.GetRequestById(92), nullptr);
    // Later ones are answered at once.
    ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{3, 2, 93, u"BV_DemoEcu.RQ_ReadEcuStatus", u""});
    EXPECT_EQ(host.Sent().size(), 3 * 16u);
    ports.reset();
}

// The 703s of a channel wait one behind the other on one worker, at most kMaxQueued of them
// behind the one that runs: one more is answered with id 0 at once, and no thread is started for
// it. The channel's close answers the waiting ones with id 0.
TEST_F(DataPortMessagesTest, SuggestionsBeyondTheQueueAreAnsweredAtOnce) {
    const int waiting = int(CZovKVTDataPortMessages::kMaxQueued) + 1;
    // The first runs (it looks for its parent under the project lock), the others queue.
    ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{6, 90, 100, u"Root", u""});
    ASSERT_TRUE(KVTTest::Eventually([&] { return host.projectLocks.load() > 0; }, std::chrono::seconds(10)));
    for (int i = 1; i < waiting; ++i)
        ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{6, 90, 100 + i, u"Root", u""});
    ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{6, 90, 99, u"Root", u""});
    EXPECT_EQ(Hex(host.WaitForBytes(16)), Hex(Use(0)));
    EXPECT_EQ(host.Sent().size(), 16u) << "the others wait for their parent";
    ports->Shutdown();
    EXPECT_EQ(host.Sent().size(), size_t(waiting + 1) * 16u);
}

TEST_F(DataPortMessagesTest, SuggestWithoutControlChannel) {
    host.hasControl = false;
    ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{3, 2, 60, u"X", u""});
    EXPECT_EQ(Hex(host.WaitForBytes(16)), Hex(Use(0)));
    host.reachable = false;
    ports->OnSuggestOdxStructureMessage(SuggestOdxStructureMessage{3, 2, 60, u"X", u""});
    ports->Shutdown();
    EXPECT_EQ(host.Sent().size(), 16u);
}

TEST_F(DataPortMessagesTest, TexttableMappingIsEchoedAndKept) {
    EXPECT_FALSE(ports->GetTexttableMapping());
    ports->OnGenerateTexttableMapping(GenerateTexttableMappingMessage{true});
    EXPECT_TRUE(ports->GetTexttableMapping());
    ports->OnGenerateTexttableMapping(GenerateTexttableMappingMessage{false});
    EXPECT_FALSE(ports->GetTexttableMapping());
    EXPECT_EQ(Hex(host.Sent()), Hex(Concat({Wire().Long(152).Long(1).bytes, Wire().Long(152).Long(0).bytes})));
}

// ---- 150 ------------------------------------------------------------------------------------

class EcuVariantQueryTest : public ServiceTest::ServiceStubTest {
protected:
    void SetUp() override {
        ServiceTest::ServiceStubTest::SetUp();
        host.engine = service.get();
        host.control.project = &project.project;
        host.control.borrowed[u"DemoEcu.odx"] = s_database->Container();
        ports = std::make_unique<CZovKVTDataPortMessages>(host);
        ports->SetServiceRetryPause(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        ports.reset();
        ServiceTest::ServiceStubTest::TearDown();
    }
    static QueryEcuVariantMessage Query(int64_t serviceId, int64_t identify = 1) {
        QueryEcuVariantMessage query;
        query.value = identify;
        query.service.serviceId = serviceId;
        query.service.isEx = true;
        query.service.net = 1;
        return query;
    }

    Project project{u"BV_DemoEcu.DS_ReadVin"};
    TestHost host;
    std::unique_ptr<CZovKVTDataPortMessages> ports;
};

TEST_F(EcuVariantQueryTest, AnswersTheIdentifiedVariant) {
    QueueIdentification("H02");
    ports->OnQueryEcuVariant(Query(2));
    const std::vector<uint8_t> expected = Wire().Long(151).Long(5).Text(u"EV_DemoEcu_HW2").bytes;
    EXPECT_EQ(Hex(host.WaitForBytes(expected.size())), Hex(expected));
    EXPECT_TRUE(host.errors.empty());
}

// The query's net follows the executions' rule: the last unit of value 0, unless its number is
// negative; else the request's own (a 109's).
TEST_F(EcuVariantQueryTest, NetComesFromTheRequestUnitOfValueZero) {
    const std::pair<std::u16string, uint32_t> cases[] = {{u"3", 3}, {u"-1", 1}, {u"7", 7}};
    for (const auto& [text, net] : cases) {
        QueueIdentification("H01");
        QueryEcuVariantMessage query = Query(2);
        query.service.data.push_back(DataMessage{0, 0, Wire::Utf16(text)});
        query.service.dataCount = 1;
        const size_t before = host.Sent().size();
        ports->OnQueryEcuVariant(query);
        const std::vector<uint8_t> expected = Wire().Long(151).Long(5).Text(u"EV_DemoEcu_HW1").bytes;
        const std::vector<uint8_t> sent = host.WaitForBytes(before + expected.size());
        EXPECT_EQ(Hex(std::vector<uint8_t>(sent.begin() + std::ptrdiff_t(before), sent.end())), Hex(expected));
        // The net the channel was opened on, as the baud-rate IOCTL tells the library.
        std::optional<uint32_t> opened;
        for (const ZovStubCall& call : CallsOf("PassThruIoctl"))
            if (call.arg1 == ZOV_PASSTHRU_IOCTL_SET_NET_BAUDRATE && call.input.size() >= 4)
                opened = Zov::Platform::LoadLE32(call.input.data());
        EXPECT_EQ(opened, std::optional<uint32_t>(net)) << Zov::Platform::Utf16ToUtf8(text);
    }
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(EcuVariantQueryTest, FailuresAreReportedInsteadOfAnswered) {
    ports->OnQueryEcuVariant(Query(999));
    EXPECT_EQ(host.WaitForErrors(1), std::vector<uint32_t>{DATA_SERVICE_ID_NOT_DEFINED});
    // A service entry whose ODX service the database lacks.
    ASSERT_TRUE(project.project.AddEntry(2, 1, 3, u"BV_DemoEcu.DS_NoSuchService", u""));
    ports->OnQueryEcuVariant(Query(3));
    EXPECT_EQ(host.WaitForErrors(2), (std::vector<uint32_t>{DATA_SERVICE_ID_NOT_DEFINED, DATA_SERVICE_ID_NOT_FOUND}));
    host.hasControl = false;
    ports->OnQueryEcuVariant(Query(2));
    EXPECT_EQ(host.WaitForErrors(3).size(), 3u);
    ports->Shutdown();
    EXPECT_TRUE(host.Sent().empty());
}

}  // namespace
