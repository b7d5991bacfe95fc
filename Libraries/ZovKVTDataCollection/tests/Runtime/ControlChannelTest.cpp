// The control channel over loopback TCP with the sample database: projects (both forms) and their
// ODX files (XML and binary container) load, 205 / 105 / 750 / 107 answer, reloads wait for a
// session that still uses the old project, and names that lead outside the configured folders
// are refused.
#include "Runtime/RuntimeClient.h"
#include "Runtime/RuntimeHarness.h"
#include "Zov/TestSupport/RuntimeFolders.h"
#include "Zov/TestSupport/TempFolder.h"
#include "Zov/TestSupport/ThreadHold.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTNetBaudrateMap.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>

#include <Zov/Platform/Archive.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTOdxReader/ZovODXBaseVariant.h>
#include <ZovKVTOdxReader/ZovODXDataObjectProp.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <ZovKVTOdxReader/ZovODXReaderErrorInfo.h>
#include <ZovKVTOdxReader/ZovODXStandardLengthType.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace KVTTest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Zov::Platform::Utf8ToUtf16;

namespace {

struct ProjectSpec {
    std::u16string name = u"Project";
    uint16_t customerCode = 0;
    std::vector<std::u16string> odxFiles;
    std::vector<std::vector<uint32_t>> pages;
};

// Object form (with class information), or the bare record that ".dcp" files hold.
void WriteProject(const fs::path& file, const ProjectSpec& spec, bool objectForm) {
    CZovKVTConfigFileEx project;
    project.SetProjectName(spec.name);
    project.SetCustomerCode(spec.customerCode);
    for (const auto& odx : spec.odxFiles) project.AddOdxFile(odx, {}, {});
    for (const auto& page : spec.pages) project.AddPage(page);
    Zov::Platform::Archive ar;
    if (objectForm)
        ar.WriteObject(&project);
    else
        project.StoreBareRecord(ar);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(ar.StoredBytes().data()), std::streamsize(ar.StoredBytes().size()));
}

DataMessage Item(const std::u16string& text) {
    DataMessage item;
    for (char16_t c : text) {
        item.bytes.push_back(uint8_t(c & 0xFF));
        item.bytes.push_back(uint8_t(c >> 8));
    }
    return item;
}

std::vector<uint8_t> StartDiag(std::vector<DataMessage> items) {
    StartDiagMessage message;
    message.count = int64_t(items.size());
    message.data = std::move(items);
    return Encode(kClientToServer, message);
}

struct Reported {
    int64_t type;
    int64_t code;
    bool operator==(const Reported&) const = default;
};

// Control channels that, on their session's thread, stop at a point while that thread takes the
// control socket over (before the bare 602), until the test lets them go.
class HandOverHeldChannel : public CZovKVTControlChannel {
public:
    HandOverHeldChannel(Zov::KVT::Communication::ISocketFactory* factory, Zov::TestSupport::HoldPoint& point)
        : CZovKVTControlChannel(factory), m_point(point) {}
    using CZovKVTControlChannel::Attach;
    void Attach() override {
        CZovKVTControlChannel::Attach();
        m_point.Reach();
    }

private:
    Zov::TestSupport::HoldPoint& m_point;
};

class HandOverHeldControl : public CZovKVTControlConnectionManager {
public:
    HandOverHeldControl(IZovKVTMain* main, Zov::KVT::Communication::ISocketFactory* factory, int idleTime,
                        Zov::TestSupport::HoldPoint& point)
        : CZovKVTControlConnectionManager(main, 0, factory, idleTime), m_point(point) {}

protected:
    CZovKVTThreadChannel* NewChannel() override { return new (std::nothrow) HandOverHeldChannel(m_pFactory, m_point); }

private:
    Zov::TestSupport::HoldPoint& m_point;
};

class ControlChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty());
        fs::create_directories(m_temp.Path() / "registry");
        setenv("ZOV_REGISTRY", (m_temp.Path() / "registry").c_str(), 1);
        m_odx = m_temp.Path() / "odx";
        m_projects = m_temp.Path() / "projects";
        fs::create_directories(m_projects);
        fs::copy(fs::path(ZOV_ODX_TEST_DATA) / "uds-ecu", m_odx, fs::copy_options::recursive);
        ASSERT_TRUE(Zov::TestSupport::SetRuntimeFolderPaths(m_odx, m_projects));
    }
    void TearDown() override {
        m_handOver.Release();  // a test that failed before its release leaves no thread held
        // The runtime stops first: the channel, which the test called, ends by the stop, not by a
        // close of its client that the test's thread does not order with those calls.
        m_harness.reset();
        m_client.reset();
        ZovKVTRuntime::SetHeartbeatInterval(10s);  // also after a heartbeat test that failed
        unsetenv("ZOV_REGISTRY");
    }

    void Start() {
        m_harness = std::make_unique<RuntimeHarness>();
        ASSERT_TRUE(m_harness->runtime->listening);
        m_client = std::make_unique<RuntimeClient>(m_harness->Control());
        const auto session = m_client->ReadSessionGreeting();
        ASSERT_TRUE(session.has_value());
        m_session = *session;
        m_channel = dynamic_cast<CZovKVTControlChannel*>(m_harness->runtime->control->FindConnection(m_session));
        ASSERT_NE(m_channel, nullptr);
    }
    // The session's error connection (reports of sessions without 205 arrive there).
    std::unique_ptr<RuntimeClient> OpenErrorPort() {
        auto error = std::make_unique<RuntimeClient>(m_harness->Error());
        EXPECT_TRUE(error->SendIdValue(MessageId::ErrorSessionStart, m_session));
        EXPECT_EQ(error->ReadId(), MessageId::DataSessionStart);
        return error;
    }
    static std::optional<Reported> ReadError(RuntimeClient& client) {
        if (client.ReadId() != MessageId::Error) return std::nullopt;
        const auto type = client.ReadLong();
        const auto code = client.ReadLong();
        if (!type || !code) return std::nullopt;
        return Reported{*type, *code};
    }
    bool Load(const std::u16string& name) {
        // A project load parses its databases: on a loaded machine that is seconds, not a hang.
        return m_client->Send(StartDiag({Item(name)})) && m_client->ReadId(std::chrono::seconds(30)) == MessageId::PageLoad;
    }
    std::u16string ProjectName() {
        m_channel->LockProject();
        const auto* project = m_channel->GetProject();
        const std::u16string name = project ? project->GetProjectName() : u"<none>";
        m_channel->UnlockProject();
        return name;
    }
    bool Extended() { return m_client->SendIdValue(MessageId::StartDiagSessionEx, 0) && m_client->ReadId() == MessageId::PageLoad; }

    Zov::TestSupport::TempFolder m_temp;
    // Where a test's control channels stop while their thread takes the socket over (only the
    // channels of a harness made with HandOverHeldControl reach it).
    Zov::TestSupport::HoldPoint m_handOver;
    fs::path m_odx;
    fs::path m_projects;
    std::unique_ptr<RuntimeHarness> m_harness;
    std::unique_ptr<RuntimeClient> m_client;
    int64_t m_session = 0;
    CZovKVTControlChannel* m_channel = nullptr;
};

const Reported kProjectNotFound{0, RT_ERROR_PROJECTFILE_LOAD_ERROR};

TEST_F(ControlChannelTest, SampleProjectLoadsItsOdxFileFromTheOdxFolder) {
    fs::copy_file(fs::path(ZOV_ODX_TEST_DATA) / ".." / ".." / ".." / ".." / "samples" / "projects" / "DemoEcu.dcp",
                  m_projects / "DemoEcu.dcp");
    Start();
    ASSERT_TRUE(Load(u"DemoEcu.dcp"));
    EXPECT_EQ(ProjectName(), u"DemoEcu");
    EXPECT_EQ(m_channel->GetOdxFileNames(), std::vector<std::u16string>{u"DemoEcu.odx"});
    m_channel->LockProject();
    CZovODXDiagLayerContainer* container = m_channel->GetOdxContainer(u"DemoEcu.odx");
    ASSERT_NE(container, nullptr);
    EXPECT_GT(container->GetBaseVariantCount(), 0u);
    m_channel->UnlockProject();
    EXPECT_EQ(m_channel->GetOdxContainer(u"Other.odx"), nullptr);
}

TEST_F(ControlChannelTest, ObjectFormAndBinaryContainerBesideTheProject) {
    // The binary container lies beside the project; the entry's folder part is not used.
    {
        CZovODXFile xml;
        ASSERT_EQ(xml.LoadProject(Utf8ToUtf16((m_odx / "DemoEcu.odx").string()), {}, {}, {}, false), 0u);
        ASSERT_EQ(xml.StoreBinary(Utf8ToUtf16((m_projects / "DemoEcu.bodx").string()), {}), 0u);
    }
    WriteProject(m_projects / "motor.prj", {u"Motor", 0, {u"old\\DemoEcu.bodx"}, {}}, true);
    // Upper-case extension: read with class information, as the object form.
    WriteProject(m_projects / "upper.DCP", {u"Upper", 0, {}, {}}, true);
    Start();
    ASSERT_TRUE(Load(u"motor.prj"));
    EXPECT_EQ(ProjectName(), u"Motor");
    m_channel->LockProject();
    EXPECT_NE(m_channel->GetOdxContainer(u"old\\DemoEcu.bodx"), nullptr);
    m_channel->UnlockProject();
    ASSERT_TRUE(Load(u"upper.DCP"));
    EXPECT_EQ(ProjectName(), u"Upper");
    // Files of earlier projects stay.
    EXPECT_EQ(m_channel->GetOdxFileNames().size(), 1u);
}

// A second item names the project alone: a full path, or, as any name given alone, one below the
// project folder (never one from the runtime's current folder), kept inside that folder.
TEST_F(ControlChannelTest, TwoItemsNameTheProjectBySecondOrFirst) {
    WriteProject(m_projects / "a.dcp", {u"A", 0, {}, {}}, false);
    fs::create_directories(m_projects / "sub");
    WriteProject(m_projects / "sub" / "b.dcp", {u"B", 0, {}, {}}, false);
    WriteProject(m_temp.Path() / "outside.dcp", {u"Outside", 0, {}, {}}, false);
    Start();
    auto error = OpenErrorPort();
    ASSERT_TRUE(m_client->Send(StartDiag({Item(u"a.dcp"), Item(Utf8ToUtf16((m_projects / "sub" / "b.dcp").string()))})));
    EXPECT_EQ(m_client->ReadId(), MessageId::PageLoad);
    EXPECT_EQ(ProjectName(), u"B");
    ASSERT_TRUE(m_client->Send(StartDiag({Item(u"a.dcp"), DataMessage{}})));
    EXPECT_EQ(m_client->ReadId(), MessageId::PageLoad);
    EXPECT_EQ(ProjectName(), u"A");
    ASSERT_TRUE(m_client->Send(StartDiag({Item(u"a.dcp"), Item(u"sub\\b.dcp")})));
    EXPECT_EQ(m_client->ReadId(), MessageId::PageLoad);
    EXPECT_EQ(ProjectName(), u"B");
    ASSERT_TRUE(m_client->Send(StartDiag({Item(u"a.dcp"), Item(u"../outside.dcp")})));
    EXPECT_EQ(ReadError(*error), kProjectNotFound);
    EXPECT_EQ(ProjectName(), u"B");
}

// The project folder and the first item, and the ODX folder and an entry's name, are joined as
// they are: folders configured without a closing separator need names that begin with one.
TEST_F(ControlChannelTest, FoldersAndNamesAreJoinedAsTheyAre) {
    ASSERT_TRUE(Zov::TestSupport::SetRuntimeFolders(m_odx.string(), m_projects.string()));
    WriteProject(m_projects / "a.dcp", {u"A", 0, {u"\\DemoEcu.odx"}, {}}, false);
    WriteProject(m_projects / "bare.dcp", {u"Bare", 0, {u"DemoEcu.odx"}, {}}, false);
    Start();
    auto error = OpenErrorPort();
    // "projects" + "a.dcp" names a file beside the folder, outside it.
    ASSERT_TRUE(m_client->Send(StartDiag({Item(u"a.dcp")})));
    EXPECT_EQ(ReadError(*error), kProjectNotFound);
    EXPECT_EQ(ProjectName(), u"<none>");
    // With two items whose second is empty, the first counts the same way.
    ASSERT_TRUE(m_client->Send(StartDiag({Item(u"/a.dcp"), DataMessage{}})));
    ASSERT_EQ(m_client->ReadId(std::chrono::seconds(30)), MessageId::PageLoad);
    EXPECT_EQ(ProjectName(), u"A");
    EXPECT_EQ(m_channel->GetOdxFileNames(), std::vector<std::u16string>{u"\\DemoEcu.odx"});
    // A bare entry name beside the project is not there, and "odx" + "DemoEcu.odx" lies outside
    // the ODX folder.
    ASSERT_TRUE(m_client->Send(StartDiag({Item(u"/bare.dcp")})));
    EXPECT_EQ(ReadError(*error), (Reported{0, CZovKVTError::fn_ConvertErrorCodes(ODX_E_FILE_OPEN)}));
}

// A project that cannot be found (or lies outside the project folder) is reported and the session
// keeps its project; one that opens but cannot be read is reported and leaves the session without
// a project, also when it was read in part (a ".dcp" cut short after its name).
TEST_F(ControlChannelTest, RefusedProjectsAreReportedAndUnreadableOnesLeaveNoProject) {
    WriteProject(m_projects / "good.dcp", {u"Good", 0, {}, {}}, false);
    WriteProject(m_temp.Path() / "outside.dcp", {u"Outside", 0, {}, {}}, false);
    fs::create_symlink(m_temp.Path() / "outside.dcp", m_projects / "link.dcp");
    fs::create_directory_symlink(m_temp.Path(), m_projects / "up");
    std::ofstream(m_projects / "broken.dcp") << "not a project";
    std::ofstream(m_projects / "broken.prj") << "not a project either";
    WriteProject(m_projects / "partial.dcp", {u"Partial", 0, {u"a.odx", u"b.odx"}, {{1, 2, 3}}}, false);
    fs::resize_file(m_projects / "partial.dcp", fs::file_size(m_projects / "partial.dcp") - 8);
    Start();
    auto error = OpenErrorPort();
    const struct {
        std::u16string name;
        bool leavesNoProject;
    } cases[] = {
        {u"missing.dcp", false},
        {u"../outside.dcp", false},
        {u"..\\outside.dcp", false},
        {Utf8ToUtf16((m_temp.Path() / "outside.dcp").string()), false},
        {u"link.dcp", false},
        // ".." after a folder that does not exist, then a link to a folder outside.
        {u"nothere/../up/outside.dcp", false},
        {std::u16string(u"good.dcp\0/../../outside.dcp", 27), false},
        {u"broken.dcp", true},
        {u"broken.prj", true},
        {u"partial.dcp", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Load(u"good.dcp"));
        ASSERT_TRUE(m_client->Send(StartDiag({Item(c.name)})));
        EXPECT_EQ(ReadError(*error), kProjectNotFound) << Zov::Platform::Utf16ToUtf8(c.name);
        EXPECT_EQ(ProjectName(), c.leavesNoProject ? u"<none>" : u"Good") << Zov::Platform::Utf16ToUtf8(c.name);
    }
    // Nothing but the 204s of the good loads went to the control connection.
    EXPECT_TRUE(m_client->Silent(50ms));
}

// A project file is read whole before it is parsed: one larger than any project (64 MiB) is
// refused as unreadable, though a project record stands at its start.
TEST_F(ControlChannelTest, AProjectFileLargerThanAnyProjectIsRefused) {
    WriteProject(m_projects / "large.dcp", {u"Large", 0, {}, {}}, false);
    fs::resize_file(m_projects / "large.dcp", (64u << 20) + 1);  // sparse: takes no room
    WriteProject(m_projects / "good.dcp", {u"Good", 0, {}, {}}, false);
    Start();
    auto error = OpenErrorPort();
    ASSERT_TRUE(Load(u"good.dcp"));
    ASSERT_TRUE(m_client->Send(StartDiag({Item(u"large.dcp")})));
    EXPECT_EQ(ReadError(*error), kProjectNotFound);
    EXPECT_EQ(ProjectName(), u"<none>");
}

TEST_F(ControlChannelTest, ExtendedSessionsGetTheirErrorsOnTheControlConnection) {
    Start();
    ASSERT_TRUE(Extended());
    // No item: "should not happen"; a negative count: a protocol error; both answered, no 204.
    ASSERT_TRUE(m_client->Send(StartDiag({})));
    EXPECT_EQ(ReadError(*m_client), (Reported{0, RT_ERROR_SHOULD_NOT_HAPPEN}));
    std::vector<uint8_t> negative = EncodeIdValue(kClientToServer, MessageId::StartDiag, 0);
    const auto tail = EncodeIdValue(kClientToServer, -1, 0);  // count -1, first length 0
    negative.insert(negative.end(), tail.begin(), tail.end());
    ASSERT_TRUE(m_client->Send(negative));
    EXPECT_EQ(ReadError(*m_client), (Reported{0, RT_ERROR_SERVICE_INVALID_PROTOCOL_MESSAGE}));
    EXPECT_TRUE(m_channel->GetExtendedSession());
}

// A project load ends the extended session before it reads anything: its own failure already
// goes to the error port, not to the control connection.
TEST_F(ControlChannelTest, AProjectLoadThatFailsInAnExtendedSessionIsReportedOnTheErrorPort) {
    WriteProject(m_projects / "p.dcp", {u"P", 0, {u"Missing.odx"}, {}}, false);
    Start();
    auto error = OpenErrorPort();
    const Reported odxFailed{0, CZovKVTError::fn_ConvertErrorCodes(ODX_E_FILE_OPEN)};
    const struct {
        const char16_t* project;
        Reported reported;
    } cases[] = {{u"missing.dcp", kProjectNotFound}, {u"p.dcp", odxFailed}};
    for (const auto& c : cases) {
        ASSERT_TRUE(m_client->SendIdValue(MessageId::StartDiagSessionEx, 7));
        ASSERT_EQ(m_client->ReadId(), MessageId::PageLoad);
        ASSERT_TRUE(m_client->Send(StartDiag({Item(c.project)})));
        EXPECT_EQ(ReadError(*error), c.reported) << Zov::Platform::Utf16ToUtf8(c.project);
        EXPECT_TRUE(m_client->Silent(50ms)) << "no 400 and no 204 on the control connection";
        EXPECT_FALSE(m_channel->GetExtendedSession());
        // A load that failed does not make its project's code (0) the session's.
        EXPECT_EQ(m_channel->GetSessionCustomerCode(), 7);
    }
    EXPECT_EQ(ProjectName(), u"P") << "an ODX file that does not load leaves its project in place";
}

TEST_F(ControlChannelTest, OdxFilesOutsideTheFoldersOrMissingAreReported) {
    const std::u16string entries[] = {u"Missing.odx", u"..\\..\\etc\\passwd", u"../projects/../../odx-elsewhere.odx",
                                      Utf8ToUtf16((m_temp.Path() / "elsewhere.odx").string())};
    fs::copy_file(m_odx / "DemoEcu.odx", m_temp.Path() / "elsewhere.odx");
    int n = 0;
    for (const auto& entry : entries)
        WriteProject(m_projects / ("p" + std::to_string(n++) + ".dcp"), {u"P", 0, {u"DemoEcu.odx", entry}, {}}, false);
    Start();
    auto error = OpenErrorPort();
    const Reported odxFailed{0, CZovKVTError::fn_ConvertErrorCodes(ODX_E_FILE_OPEN)};
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(m_client->Send(StartDiag({Item(Utf8ToUtf16("p" + std::to_string(i) + ".dcp"))})));
        EXPECT_EQ(ReadError(*error), odxFailed) << i;
        // The project and the file before the failing one stay.
        EXPECT_EQ(m_channel->GetOdxFileNames(), std::vector<std::u16string>{u"DemoEcu.odx"});
    }
}

// The first standard-length coded type with a bit mask in the base variant.
std::vector<bool> FirstBitMask(CZovODXDiagLayerContainer& container) {
    for (uint32_t v = 0; v < container.GetBaseVariantCount(); ++v) {
        auto* layer = container.GetBaseVariantByIndex(v).Get();
        for (uint32_t i = 0; i < layer->GetDataObjectPropCount(); ++i) {
            auto* dop = dynamic_cast<CZovODXDataObjectProp*>(layer->GetDataObjectPropByIndex(i).Get());
            auto* coded = dop ? dynamic_cast<CZovODXStandardLengthType*>(dop->GetDiagCodedType().Get()) : nullptr;
            if (!coded) continue;
            CZovODXStandardLengthType::BitMask mask;
            coded->GetBitMask(mask);
            if (mask.GetSize() == 0) continue;
            std::vector<bool> bits;
            for (int32_t k = 0; k < mask.GetSize(); ++k) bits.push_back(mask.GetAt(k));
            return bits;
        }
    }
    return {};
}

// The ODX files of a project are loaded with the session's customer code as it stood before the
// project: that of its 205 or of its previous project. The project's own code counts from then on.
TEST_F(ControlChannelTest, TheSessionsCustomerCodeBeforeTheLoadDecidesWhetherBitMasksAreReversed) {
    // Mask C: bits 0..3 of the digit are 0, 0, 1, 1.
    std::string text = Zov::TestSupport::ReadFile(m_odx / "DemoEcu.odx");
    const std::string plain = "<BIT-LENGTH>8</BIT-LENGTH></DIAG-CODED-TYPE>";
    const size_t at = text.find(plain);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, plain.size(), "<BIT-LENGTH>8</BIT-LENGTH><BIT-MASK>C</BIT-MASK></DIAG-CODED-TYPE>");
    std::ofstream(m_odx / "DemoEcu.odx", std::ios::binary | std::ios::trunc) << text;
    WriteProject(m_projects / "two.prj", {u"Two", 2, {u"DemoEcu.odx"}, {}}, true);
    WriteProject(m_projects / "zero.prj", {u"Zero", 0, {u"DemoEcu.odx"}, {}}, true);
    const std::vector<bool> asWritten{false, false, true, true};
    const std::vector<bool> reversed{true, true, false, false};
    const auto mask = [&] {
        m_channel->LockProject();
        const std::vector<bool> bits = FirstBitMask(*m_channel->GetOdxContainer(u"DemoEcu.odx"));
        m_channel->UnlockProject();
        return bits;
    };
    Start();
    const struct {
        int64_t startValue;  // the 205 that empties the map first
        const char16_t* project;
        uint16_t codeAfter;
        const std::vector<bool>& bits;
    } cases[] = {
        {0x10002, u"zero.prj", 0, reversed},  // 205 with code 2, a project with code 0
        {0, u"two.prj", 2, asWritten},        // 205 with code 0, a project with code 2
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m_client->SendIdValue(MessageId::StartDiagSessionEx, c.startValue));
        ASSERT_EQ(m_client->ReadId(), MessageId::PageLoad);
        ASSERT_TRUE(Load(c.project));
        EXPECT_EQ(m_channel->GetSessionCustomerCode(), c.codeAfter);
        EXPECT_EQ(mask(), c.bits) << Zov::Platform::Utf16ToUtf8(c.project);
    }
    // The session's code is now two.prj's (2): the files of the next project are reversed,
    // though that project's own code is 0.
    fs::copy_file(m_odx / "DemoEcu.odx", m_odx / "DemoEcuCopy.odx");
    WriteProject(m_projects / "copy.prj", {u"Copy", 0, {u"DemoEcuCopy.odx"}, {}}, true);
    ASSERT_TRUE(Load(u"copy.prj"));
    EXPECT_EQ(m_channel->GetSessionCustomerCode(), 0);
    m_channel->LockProject();
    EXPECT_EQ(FirstBitMask(*m_channel->GetOdxContainer(u"DemoEcuCopy.odx")), reversed);
    m_channel->UnlockProject();
}

TEST_F(ControlChannelTest, StartDiagSessionExMakesAnEmptyProjectAndDropsTheOdxFiles) {
    WriteProject(m_projects / "p.dcp", {u"P", 0, {u"DemoEcu.odx"}, {}}, false);
    Start();
    ASSERT_TRUE(Load(u"p.dcp"));
    EXPECT_FALSE(m_channel->GetExtendedSession());
    ASSERT_TRUE(m_client->SendIdValue(MessageId::StartDiagSessionEx, 0x12340007));
    EXPECT_EQ(m_client->ReadId(), MessageId::PageLoad);
    EXPECT_TRUE(m_channel->GetExtendedSession());
    EXPECT_EQ(m_channel->GetSessionCustomerCode(), 7);
    EXPECT_TRUE(m_channel->GetOdxFileNames().empty());
    m_channel->LockProject();
    const auto* project = m_channel->GetProject();
    ASSERT_NE(project, nullptr);
    EXPECT_TRUE(project->GetBuildOnDemand());
    EXPECT_EQ(project->GetCustomerCode(), 7);
    EXPECT_EQ(project->GetLastIdServer(), int64_t(0xAAAAAAAAAAAAAAAAull));
    EXPECT_EQ(project->GetODXFileCount(), 0);
    m_channel->UnlockProject();
    // A later project load reports on the error port again.
    ASSERT_TRUE(Load(u"p.dcp"));
    EXPECT_FALSE(m_channel->GetExtendedSession());
}

TEST_F(ControlChannelTest, ReloadAnd205WaitForAServiceThatHoldsTheProject) {
    WriteProject(m_projects / "old.dcp", {u"Old", 0, {u"DemoEcu.odx"}, {}}, false);
    WriteProject(m_projects / "new.dcp", {u"New", 0, {}, {}}, false);
    Start();
    ASSERT_TRUE(Load(u"old.dcp"));

    // As a service thread does: hold the project while using the project and a container.
    m_channel->LockProject();
    const CZovKVTConfigFileEx* held = m_channel->GetProject();
    CZovODXDiagLayerContainer* container = m_channel->GetOdxContainer(u"DemoEcu.odx");
    ASSERT_NE(container, nullptr);
    ASSERT_TRUE(m_client->Send(StartDiag({Item(u"new.dcp")})));
    EXPECT_TRUE(m_client->Silent(100ms));  // the reload waits
    EXPECT_EQ(held->GetProjectName(), u"Old");
    EXPECT_GT(container->GetBaseVariantCount(), 0u);
    m_channel->UnlockProject();
    EXPECT_EQ(m_client->ReadId(), MessageId::PageLoad);
    EXPECT_EQ(ProjectName(), u"New");

    // 205 destroys the ODX files it removes, but only once nobody holds them.
    m_channel->LockProject();
    container = m_channel->GetOdxContainer(u"DemoEcu.odx");
    ASSERT_NE(container, nullptr);
    ASSERT_TRUE(m_client->SendIdValue(MessageId::StartDiagSessionEx, 0));
    EXPECT_TRUE(m_client->Silent(100ms));
    EXPECT_GT(container->GetBaseVariantCount(), 0u);
    m_channel->UnlockProject();
    EXPECT_EQ(m_client->ReadId(), MessageId::PageLoad);
    EXPECT_TRUE(m_channel->GetOdxFileNames().empty());
}

TEST_F(ControlChannelTest, ChangePageSelectsThePrioritiesOfThatPage) {
    WriteProject(m_projects / "pages.dcp", {u"Pages", 0, {}, {{5, 6, 7}, {8, 9}}}, false);
    Start();
    EXPECT_EQ(m_channel->GetChannelPriority(0), 2u);  // no project yet
    ASSERT_TRUE(Load(u"pages.dcp"));
    EXPECT_EQ(m_channel->GetChannelPriority(2), 7u);
    EXPECT_EQ(m_harness->runtime->control->GetChannelPriority(m_session, 1), 6u);
    ASSERT_TRUE(m_client->Send(Encode(kClientToServer, ChangePageMessage{1})));
    EXPECT_EQ(m_client->ReadId(), MessageId::PageLoad);
    EXPECT_EQ(m_channel->GetCurrentPage(), 1);
    EXPECT_EQ(m_channel->GetChannelPriority(1), 9u);
    EXPECT_EQ(m_channel->GetChannelPriority(-1), 2u);
    ASSERT_TRUE(m_client->Send(Encode(kClientToServer, ChangePageMessage{3})));
    EXPECT_EQ(m_client->ReadId(), MessageId::PageLoad);
    EXPECT_EQ(m_channel->GetChannelPriority(0), 2u);  // no such page
    // A negative page or configuration index names nothing either: priority 2.
    ASSERT_TRUE(m_client->Send(Encode(kClientToServer, ChangePageMessage{-1})));
    EXPECT_EQ(m_client->ReadId(), MessageId::PageLoad);
    EXPECT_EQ(m_channel->GetChannelPriority(0), 2u);
    ASSERT_TRUE(m_client->Send(Encode(kClientToServer, ChangePageMessage{0})));
    EXPECT_EQ(m_client->ReadId(), MessageId::PageLoad);
    EXPECT_EQ(m_channel->GetChannelPriority(0xFFFFFFFE), 2u);
}

TEST_F(ControlChannelTest, LoadFileLoadsOnceAndOnlyFromTheOdxFolder) {
    fs::copy_file(m_odx / "DemoEcu.odx", m_temp.Path() / "elsewhere.odx");
    {
        std::ofstream broken(m_odx / "Broken.odx");
        broken << "<ODX";
    }
    Start();
    // The answer's text: empty when the file is loaded, else why it was not.
    const auto loadFile = [&](const std::u16string& name) -> std::optional<std::string> {
        if (!m_client->Send(Encode(kClientToServer, LoadFileMessage{name}))) return std::nullopt;
        if (m_client->ReadId() != MessageId::LoadFile) return std::nullopt;
        const auto count = m_client->ReadLong();
        if (!count || *count < 0 || *count > 4096) return std::nullopt;
        const auto bytes = m_client->Read(size_t(*count));
        if (!bytes) return std::nullopt;
        std::string text;
        for (size_t i = 0; i < bytes->size(); i += 2) text.push_back(char((*bytes)[i]));
        return text;
    };
    ASSERT_EQ(loadFile(u"DemoEcu.odx"), "");
    m_channel->LockProject();
    CZovODXDiagLayerContainer* first = m_channel->GetOdxContainer(u"DemoEcu.odx");
    m_channel->UnlockProject();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(loadFile(u"DemoEcu.odx"), "");
    EXPECT_EQ(m_channel->GetOdxContainer(u"DemoEcu.odx"), first);  // not loaded again
    const std::string outside = (m_temp.Path() / "elsewhere.odx").string();
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"../elsewhere.odx", "not inside the runtime's ODX folder"},
        {outside, "not inside the runtime's ODX folder"},
        {"Missing.odx", "no such file in the runtime's ODX folder"},
        {"Broken.odx", "does not load (ODX reader error 0x"},
    };
    for (const auto& [name, why] : refused) {
        const auto answer = loadFile(Utf8ToUtf16(name));
        ASSERT_TRUE(answer) << name;
        EXPECT_EQ(answer->rfind(name + ": " + why, 0), 0u) << *answer;
        if (why.find("folder") != std::string::npos) {
            EXPECT_NE(answer->find(m_odx.string()), std::string::npos) << *answer;
        }
    }
    EXPECT_EQ(m_channel->GetOdxFileNames(), std::vector<std::u16string>{u"DemoEcu.odx"});
}

TEST_F(ControlChannelTest, StopDiagAnswersThenUnloads) {
    WriteProject(m_projects / "p.dcp", {u"P", 0, {u"DemoEcu.odx"}, {}}, false);
    Start();
    ASSERT_TRUE(Load(u"p.dcp"));
    RuntimeClient trace(m_harness->Trace());
    ASSERT_TRUE(trace.SendIdValue(MessageId::TraceSessionStart, m_session));
    ASSERT_EQ(trace.ReadId(), MessageId::DataSessionStart);
    ASSERT_TRUE(m_client->SendIdOnly(MessageId::StopDiag));
    EXPECT_EQ(m_client->ReadId(), MessageId::SessionStop);
    EXPECT_TRUE(trace.ClosedByPeer());
    EXPECT_TRUE(Eventually([&] { return m_harness->runtime->control->GetSessionCount() == 0; }));
}

TEST_F(ControlChannelTest, TheLastSessionsEndForgetsTheNetsBaudRates) {
    {
        CZovKVTComparamMutexGuard guard;
        ZovKVTNetBaudrateMap::fn_SetResetValueLocked(1);
        ZovKVTNetBaudrateMap::fn_SetLocked(1, 250000);
    }
    Start();
    RuntimeClient other(m_harness->Control());
    ASSERT_TRUE(other.ReadSessionGreeting().has_value());
    ASSERT_TRUE(m_client->SendIdOnly(MessageId::StopDiag));
    ASSERT_EQ(m_client->ReadId(), MessageId::SessionStop);
    ASSERT_TRUE(Eventually([&] { return m_harness->runtime->control->GetSessionCount() == 1; }));
    EXPECT_EQ(fn_GetBaudrateOfNet(1), 250000u);  // a client is left
    ASSERT_TRUE(other.SendIdOnly(MessageId::StopDiag));
    ASSERT_EQ(other.ReadId(), MessageId::SessionStop);
    EXPECT_TRUE(Eventually([&] { return fn_GetBaudrateOfNet(1) == 0; }));
}

TEST_F(ControlChannelTest, ALongLoadDoesNotEndTheSessionByHeartbeat) {
    WriteProject(m_projects / "p.dcp", {u"P", 0, {}, {}}, false);
    ZovKVTRuntime::SetHeartbeatInterval(300ms);
    Start();
    RuntimeClient ping(m_harness->Ping());
    ASSERT_TRUE(ping.ReadSessionGreeting().has_value());
    ASSERT_TRUE(ping.SendIdValue(MessageId::DataSessionStartEx, m_session));
    ASSERT_EQ(ping.ReadId(), MessageId::DataSessionStart);
    ASSERT_TRUE(ping.SendIdOnly(MessageId::Ping));  // arms the session's heartbeat
    ASSERT_EQ(ping.ReadId(), MessageId::Pong);

    // The load waits for the project lock for several heartbeat intervals.
    m_channel->LockProject();
    ASSERT_TRUE(m_client->Send(StartDiag({Item(u"p.dcp")})));
    const bool quiet = m_client->Silent(1000ms);
    m_channel->UnlockProject();
    EXPECT_TRUE(quiet);
    EXPECT_EQ(m_client->ReadId(), MessageId::PageLoad);
    // The heartbeat runs again afterwards: without pings the session ends.
    EXPECT_EQ(m_client->ReadId(5s), MessageId::SessionStop);
    ZovKVTRuntime::SetHeartbeatInterval(10s);
}

// The 600 names the session before the session's thread has taken the control socket over, and a
// client may ping at once (held here: the session's thread stops in that hand-over until the Pong
// has come). That ping arms the heartbeat as any other: a client that then goes quiet (or vanishes,
// or keeps its session busy with a long load) still has its session ended.
TEST_F(ControlChannelTest, APingBeforeTheSessionsThreadTookItsSocketArmsTheHeartbeat) {
    ZovKVTRuntime::SetHeartbeatInterval(300ms);
    m_harness = std::make_unique<RuntimeHarness>(
        -1, -1, u"", [this](IZovKVTMain* main, Zov::KVT::Communication::ISocketFactory* factory, int idleTime) {
            return std::make_unique<HandOverHeldControl>(main, factory, idleTime, m_handOver);
        });
    ASSERT_TRUE(m_harness->runtime->listening);
    m_client = std::make_unique<RuntimeClient>(m_harness->Control());
    ASSERT_EQ(m_client->ReadId(), MessageId::SessionStart);
    const auto session = m_client->ReadLong();
    ASSERT_TRUE(session.has_value());
    ASSERT_TRUE(m_handOver.WaitReached(5s));

    RuntimeClient ping(m_harness->Ping());
    ASSERT_TRUE(ping.ReadSessionGreeting().has_value());
    ASSERT_TRUE(ping.SendIdValue(MessageId::DataSessionStartEx, *session));
    ASSERT_EQ(ping.ReadId(), MessageId::DataSessionStart);
    ASSERT_TRUE(ping.SendIdOnly(MessageId::Ping));
    EXPECT_EQ(ping.ReadId(), MessageId::Pong);
    m_handOver.Release();

    EXPECT_EQ(m_client->ReadId(), MessageId::DataSessionStart);
    EXPECT_EQ(m_client->ReadId(5s), MessageId::SessionStop);
    EXPECT_TRUE(Eventually([&] { return m_harness->runtime->control->GetSessionCount() == 0; }));
    ZovKVTRuntime::SetHeartbeatInterval(10s);
}

}  // namespace
