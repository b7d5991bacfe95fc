// A client with the runtime in its own process that calls exit() while its objects live (a
// cyclic run going on the sample ECU, or stopped just before) ends with its exit status, without
// a crash or a hang, and leaves nothing of its own in the shared-memory folder. The clients are
// programs of their own, as the exit ends the whole process. And a Java client that reads a
// cyclic run's answers and then closes the run's data connection, its process going on.
#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ClientEndToEnd.h"
#include "ClientProgramSettings.h"

extern char** environ;

namespace DcTest {
namespace {

using namespace std::chrono_literals;

// Entries of the shared-memory folder.
std::set<std::string> SharedEntries() {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec))
        names.insert(entry.path().filename().string());
    return names;
}

// Entries of the shared-memory folder whose name holds `pid` as a number of its own, but for
// those among `earlier`. Liveness tokens' files are passed over: their names are random
// hexadecimal digits, which hold the digits of some process id now and then (those of other
// processes share the folder). Names that were there before the process with this id started are
// of an earlier process with the same id (other tests name things after their process too, and
// what a killed process left stays until a later one sweeps it). The number of a run script's
// bus (domain "run<base port>") is passed over too: ports lie in the range of process ids.
std::vector<std::string> SharedEntriesOf(pid_t pid, const std::set<std::string>& earlier) {
    std::vector<std::string> found;
    const std::string id = std::to_string(pid);
    for (const std::string& name : SharedEntries()) {
        if (name.starts_with("zov.live.") || earlier.contains(name)) continue;
        for (size_t at = name.find(id); at != std::string::npos; at = name.find(id, at + 1)) {
            const bool startsANumber = at == 0 || !std::isdigit(static_cast<unsigned char>(name[at - 1]));
            const bool endsANumber = at + id.size() == name.size() || !std::isdigit(static_cast<unsigned char>(name[at + id.size()]));
            const bool runBus = at >= 4 && name.compare(at - 4, 4, ".run") == 0;
            if (startsANumber && endsANumber && !runBus) {
                found.push_back(name);
                break;
            }
        }
    }
    return found;
}

// Entries of the shared-memory folder whose name holds `text`.
std::vector<std::string> SharedEntriesNaming(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& name : SharedEntries())
        if (name.find(text) != std::string::npos) found.push_back(name);
    return found;
}

struct Ended {
    bool hung = false;  // still running at the bound: killed
    int status = 0;     // as waitpid gives it
    pid_t pid = -1;
    std::string output;  // standard output and error
    // What the program left in the shared-memory folder named after its process id, looked at
    // while its ended process still holds that id (no other process can have it then).
    std::vector<std::string> sharedLeft;
};

// The test's side of a program's standard input: called with the output so far each time more
// came, it gives what to write to that input (maybe nothing), or std::nullopt to end the input.
using Dialogue = std::function<std::optional<std::string>(const std::string& output)>;

// Runs `argv` in `folder` with `environment` (NAME=value) added, its output caught; a program
// still running after `bound` counts as hung and is killed. With `dialogue`, the program's standard
// input is a connection whose other end the dialogue writes to (else it inherits this program's).
Ended RunToItsEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  const std::filesystem::path& folder, std::chrono::seconds bound,
                  const Dialogue& dialogue = {}) {
    Ended ended;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return ended;
    // A socket rather than a pipe: a write after the program ended fails instead of raising SIGPIPE.
    int in[2] = {-1, -1};
    if (dialogue && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return ended;
    }
    // This program's environment, with the given settings in place of those of their names.
    std::vector<std::string> settings = environment;
    for (char** e = environ; *e; ++e) {
        const std::string_view inherited(*e);
        const auto name = inherited.substr(0, inherited.find('=') + 1);
        if (std::none_of(environment.begin(), environment.end(), [&](const std::string& s) { return s.starts_with(name); }))
            settings.emplace_back(inherited);
    }
    const std::set<std::string> sharedBefore = SharedEntries();
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& s : settings) envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (dialogue) posix_spawn_file_actions_adddup2(&actions, in[1], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());  // what a crash writes stays there
    const int spawned = ::posix_spawn(&ended.pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (dialogue) ::close(in[1]);
    const auto endInput = [&] {
        if (in[0] >= 0) ::close(in[0]);
        in[0] = -1;
    };
    if (spawned != 0) {
        ::close(out[0]);
        endInput();
        ended.pid = -1;
        return ended;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            ended.hung = true;
            ::kill(ended.pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;  // the program and whatever it started closed their ends
        ended.output.append(buffer, size_t(n));
        if (in[0] < 0) continue;
        const std::optional<std::string> reply = dialogue(ended.output);
        if (!reply) {
            endInput();
        } else if (!reply->empty() &&
                   ::send(in[0], reply->data(), reply->size(), MSG_NOSIGNAL) != ssize_t(reply->size())) {
            endInput();  // the program is gone, or no longer reads
        }
    }
    endInput();
    ::close(out[0]);
    siginfo_t exited{};
    ::waitid(P_PID, id_t(ended.pid), &exited, WEXITED | WNOWAIT);
    ended.sharedLeft = SharedEntriesOf(ended.pid, sharedBefore);
    ::waitpid(ended.pid, &ended.status, 0);
    return ended;
}

std::string Describe(const Ended& ended) {
    std::string text = ended.hung ? "hung (killed)" : WIFSIGNALED(ended.status) ? "signal " + std::to_string(WTERMSIG(ended.status))
                                                                           : "exit " + std::to_string(WEXITSTATUS(ended.status));
    return text + ", output:\n" + ended.output;
}

class ClientExit : public ClientEndToEnd {
  protected:
    // Runs the client `times` times; each must end by its own exit with status 0, without a call
    // into an interface library's stand-in after that library's own objects went (which the
    // stand-in says), and leave nothing of its process (nor of the CAN domain `domain`, when
    // given) in the shared-memory folder.
    static void ExpectCleanEnds(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                                int times, const std::string& domain = {}) {
        for (int run = 0; run < times; ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            const Ended ended = RunToItsEnd(argv, environment, s_environment->Folder(), 180s);
            ASSERT_GT(ended.pid, 0) << "not started";
            EXPECT_NE(ended.output.find("exiting"), std::string::npos) << Describe(ended);
            EXPECT_FALSE(ended.hung) << Describe(ended);
            EXPECT_TRUE(WIFEXITED(ended.status)) << Describe(ended);
            EXPECT_EQ(WIFEXITED(ended.status) ? WEXITSTATUS(ended.status) : -1, 0) << Describe(ended);
            EXPECT_EQ(ended.output.find("after the stand-in's objects went"), std::string::npos)
                << Describe(ended);
            EXPECT_TRUE(ended.sharedLeft.empty()) << ended.sharedLeft.front();
            if (domain.empty()) continue;
            const std::vector<std::string> ofDomain = SharedEntriesNaming(domain);
            EXPECT_TRUE(ofDomain.empty()) << ofDomain.front();
        }
    }
};

// The stand-in D-PDU API as the settings name it: the registry's root file, which names the
// stand-in's library; the value goes with the test.
class DPduRootFileSetting {
  public:
    explicit DPduRootFileSetting(const std::filesystem::path& folder) {
        const std::filesystem::path rootFile = folder / "dpdu-root.xml";
        std::ofstream(rootFile) << "<?xml version=\"1.0\"?>\n<MVCI_PDU_API_ROOT><MVCI_PDU_API>"
                                   "<SHORT_NAME>StandIn</SHORT_NAME><SUPPLIER_NAME>samtec</SUPPLIER_NAME>"
                                   "<LIBRARY_FILE URI=\"file://" ZOV_FAKE_DPDU_LIBRARY "\"/></MVCI_PDU_API>"
                                   "</MVCI_PDU_API_ROOT>\n";
        made_ = key_.Create(kKey) == Zov::Platform::RegistryStatus::Success &&
                key_.SetString(kValue, Zov::Platform::Utf8ToUtf16(rootFile.string())) ==
                    Zov::Platform::RegistryStatus::Success;
    }
    ~DPduRootFileSetting() {
        if (key_.IsOpen()) key_.DeleteValue(kValue);
    }
    bool Made() const { return made_; }

  private:
    static constexpr std::u16string_view kKey = u"SOFTWARE\\D-PDU API";
    static constexpr std::u16string_view kValue = u"Root File";
    Zov::Platform::RegistryKey key_;
    bool made_ = false;
};

TEST_F(ClientExit, AnInProcessClientThatExitsDuringOrJustAfterACyclicRunEndsCleanly) {
    ASSERT_NO_FATAL_FAILURE(StartSampleEcu());
    for (const char* mode : {"running", "stopped"}) {
        SCOPED_TRACE(mode);
        ExpectCleanEnds({ZOV_DC_EXITING_CLIENT, mode}, InProcessClientSettings(s_environment->Folder()), 3);
    }
}

// The same on the nets of outside interfaces, each a back-end of the runtime's ISO 15765 library
// with its library's objects: a D-PDU API's (102), a J2534 interface library's (71, the device
// map's beside the client program) and an RP1210 library's (150). Each stand-in answers the
// requests itself (the D-PDU API 100 ms late, so that the exit mostly comes while an execution
// waits for its answer; in "thread", while one of the client's own does). The client ends by
// exit(), by returning from main, or by another thread's exit(), and also leaves nothing of the
// CAN domain it ran in (the ISO 15765 request queue's files). An interface per instantiation, so
// that each runs (and is timed) on its own.
struct OutsideInterface {
    const char* net;
    std::string answers;  // the stand-in's standing answers, as its setting takes them
};

// The sample ECU's hardware version (its variant's identification) and status.
const std::string kHardware = "22F193", kHardwareAnswer = "62F193483031", kStatus = "22F1A0",
                  kStatusAnswer = "62F1A004D203";

class ClientExitOnAnOutsideInterface : public ClientExit, public testing::WithParamInterface<OutsideInterface> {};

TEST_P(ClientExitOnAnOutsideInterface, AnInProcessClientThatExitsDuringAnExecutionEndsCleanly) {
    const DPduRootFileSetting setting(s_environment->Folder());
    ASSERT_TRUE(setting.Made());
    const OutsideInterface& net = GetParam();
    for (const char* mode : {"running", "stopped", "return", "thread"}) {
        SCOPED_TRACE(mode);
        const std::string domain = "zovdcif" + std::to_string(::getpid()) + "n" + net.net + mode;
        std::vector<std::string> environment = InProcessClientSettings(s_environment->Folder());
        environment.push_back("ZOV_CANDRV_DOMAIN=" + domain);
        environment.push_back(net.answers);
        // The J2534 and RP1210 stand-ins, which the ISO 15765 library loads by name.
        environment.push_back("ZOV_LIBRARY_PATH=" ZOV_FAKE_INTERFACES_DIR);
        ExpectCleanEnds({ZOV_DC_EXITING_CLIENT, mode, net.net}, environment, 3, domain);
    }
}

INSTANTIATE_TEST_SUITE_P(DPdu, ClientExitOnAnOutsideInterface,
                         testing::Values(OutsideInterface{"102",
                                                          "ZOV_FAKE_DPDU_ANSWERS=" + kHardware + "=100 R " +
                                                              kHardwareAnswer + "|" + kStatus + "=100 R " +
                                                              kStatusAnswer}));
INSTANTIATE_TEST_SUITE_P(J2534, ClientExitOnAnOutsideInterface,
                         testing::Values(OutsideInterface{"71",
                                                          "ZOV_FAKE_J2534_ANSWERS=" + kHardware + "=" +
                                                              kHardwareAnswer + "|" + kStatus + "=" + kStatusAnswer}));
INSTANTIATE_TEST_SUITE_P(Rp1210, ClientExitOnAnOutsideInterface,
                         testing::Values(OutsideInterface{"150",
                                                          "ZOV_FAKE_RP1210_ANSWERS=" + kHardware + "=" +
                                                              kHardwareAnswer + "|" + kStatus + "=" + kStatusAnswer}));

// The sample database with the protocol of a K-Line instead of its own (KWP 2000 on the K-Line,
// tester F1, ECU 33): its ODX files and that protocol's in a folder of their own, which the
// settings name as the runtime's ODX folder while the object lives.
class KLineOdxFolder {
  public:
    explicit KLineOdxFolder(const std::filesystem::path& under) : folder_(under / "odx-kline") {
        const std::filesystem::path samples = std::filesystem::path(ZOV_DC_SAMPLES) / "odx";
        std::filesystem::create_directories(folder_);
        std::ifstream in(samples / "DemoEcu.odx");
        std::stringstream text;
        text << in.rdbuf();
        std::string database = text.str();
        const std::string parent = "ID-REF=\"PR_UDSOnCAN\" DOCREF=\"DLC_UDS_PROT\"";
        const size_t at = database.find(parent);
        if (at == std::string::npos) return;
        database.replace(at, parent.size(), "ID-REF=\"PR_KWPOnKLine\" DOCREF=\"DLC_KWP_PROT\"");
        std::ofstream(folder_ / "DemoEcu.odx") << database;
        std::error_code ec;
        std::filesystem::copy_file(samples / "DemoEcu_Variants.odx", folder_ / "DemoEcu_Variants.odx", ec);
        for (const char* file : {"KWP_PROT.odx", "KWP2000_CPS.odx-c"})
            if (!ec)
                std::filesystem::copy_file(std::filesystem::path(ZOV_DC_TEST_DATA) / "kline" / file,
                                           folder_ / file, ec);
        made_ = !ec && Zov::TestSupport::SetRuntimeFolderPaths(folder_, samples.parent_path() / "projects");
    }
    ~KLineOdxFolder() {
        Zov::TestSupport::SetRuntimeFolders(std::string(ZOV_DC_SAMPLES) + "/odx/",
                                            std::string(ZOV_DC_SAMPLES) + "/projects/");
    }
    bool Made() const { return made_; }

  private:
    std::filesystem::path folder_;
    bool made_ = false;
};

// The same on a K-Line (net 3 of the virtual bus), which the runtime's ISO 15765 library drives
// through the CAN driver's K-Line pieces (its process-wide K-Line state and log with it), against
// the simulator as a K-Line ECU.
TEST_F(ClientExit, AnInProcessClientOnAKLineThatExitsDuringACyclicRunEndsCleanly) {
    const KLineOdxFolder odx(s_environment->Folder());
    ASSERT_TRUE(odx.Made());
    EndToEnd::EcuProgram kline("set net 3\nset kline 33\n22F193 = 62F193 483031\n22F1A0 = 62F1A0 04D2 03\n");
    ASSERT_TRUE(kline.Started()) << kline.Error();
    ASSERT_TRUE(kline.Ready(std::chrono::seconds(20)));
    for (const char* mode : {"running", "stopped", "return", "thread"}) {
        SCOPED_TRACE(mode);
        ExpectCleanEnds({ZOV_DC_EXITING_CLIENT, mode, "3"}, InProcessClientSettings(s_environment->Folder()),
                        3);
    }
}

#if defined(ZOV_JAVA_EXITING_CLIENT) && defined(ZOV_JAVA)
// The same for a Java program on the bridge, whose VM ends with System.exit, as its main returns
// with the sockets open, or with Runtime.halt (which skips the Java shutdown hooks; the VM still
// ends the process by exit()).
TEST_F(ClientExit, AJavaClientThatEndsItsVmDuringACyclicRunEndsCleanly) {
    ASSERT_NO_FATAL_FAILURE(StartSampleEcu());
    for (const char* mode : {"exit", "return", "halt"}) {
        SCOPED_TRACE(mode);
        ExpectCleanEnds({ZOV_JAVA, "-Djava.library.path=" ZOV_JAVA_LIBRARY_DIR, "-jar", ZOV_JAVA_EXITING_CLIENT, mode},
                        JavaSettings(), 3);
    }
}
#endif

#if defined(ZOV_JAVA_CYCLIC_RUN_CLIENT) && defined(ZOV_JAVA)
// The words after `word ` on the line of `output` that begins with it.
std::vector<std::string> WordsOfLine(const std::string& output, const std::string& word) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first != word) continue;
        std::vector<std::string> rest;
        for (std::string w; words >> w;) rest.push_back(w);
        return rest;
    }
    return {};
}

// A Java program on the bridge runs the status read cyclically, its answers kept, in a project
// session (the bridge's clients load a project) on an ECU that leaves the fifth read unanswered.
// Such a session gets its failures on the error connection, once each, and no fetch in their
// place: every fetch is answered by its responses and a 201, whole, with nothing after it, the
// responses in turn, none lost or twice, and nothing comes unasked. (A further report is taken
// only for a further answer left out, as a loaded machine may let one come too late.) The program
// then closes its data connection with the run going, and the run ends with it: the bus goes
// quiet while the program, and the runtime in it, live on.
TEST_F(ClientExit, AJavaClientsCyclicRunReportsAMissedAnswerOnceLosesNoResponseAndEndsWithItsDataConnection) {
    constexpr int kAnswers = 12, kMissed = 5;
    ASSERT_NO_FATAL_FAILURE(ConnectCollection(0));
    ASSERT_NO_FATAL_FAILURE(StartEcu(EndToEnd::StatusReadsInTurn(kAnswers, kMissed) + Hardware1()));
    channel.Reset();
    collection->Disconnect();

    enum class Step { Fetching, Closing, Closed } step = Step::Fetching;
    bool onBeforeClose = false, quietAfterClose = false;
    const Ended ended = RunToItsEnd(
        {ZOV_JAVA, "-Djava.library.path=" ZOV_JAVA_LIBRARY_DIR, "-jar", ZOV_JAVA_CYCLIC_RUN_CLIENT},
        JavaSettings(), s_environment->Folder(), 300s,
        [&](const std::string& output) -> std::optional<std::string> {
            if (step == Step::Fetching && output.find("running\n") != std::string::npos) {
                step = Step::Closing;
                onBeforeClose = RunIsOn(20s);
                return "close\n";
            }
            if (step == Step::Closing && output.find("closed\n") != std::string::npos) {
                step = Step::Closed;
                // The run ends after the execution under way; then it stays quiet.
                for (int attempt = 0; attempt < 20 && !quietAfterClose; ++attempt)
                    quietAfterClose = RunIsQuiet();
                if (quietAfterClose) quietAfterClose = !RunIsOn(3s);
                return std::nullopt;
            }
            return std::string();
        });
    ASSERT_GT(ended.pid, 0) << "not started";
    EXPECT_FALSE(ended.hung) << Describe(ended);
    EXPECT_EQ(WIFEXITED(ended.status) ? WEXITSTATUS(ended.status) : -1, 0) << Describe(ended);
    ASSERT_EQ(step, Step::Closed) << Describe(ended);
    EXPECT_TRUE(onBeforeClose) << "the run was not going when the data connection was closed";
    EXPECT_TRUE(quietAfterClose) << "the run goes on after its data connection was closed";

    const std::vector<std::string> fetches = WordsOfLine(ended.output, "fetches");
    EXPECT_FALSE(fetches.empty()) << Describe(ended);
    EXPECT_EQ(std::count(fetches.begin(), fetches.end(), "E"), 0)
        << "a 400 on the data connection: " << Describe(ended);
    std::vector<std::u16string> values;
    for (const std::string& value : WordsOfLine(ended.output, "values"))
        values.push_back(Zov::Platform::Utf8ToUtf16(value));
    const size_t failures = WordsOfLine(ended.output, "reports").size();
    EXPECT_EQ(EndToEnd::StatusReadsInTurnMismatch(values, kAnswers, kMissed, failures), "")
        << Describe(ended);
}
#endif

}  // namespace
}  // namespace DcTest
