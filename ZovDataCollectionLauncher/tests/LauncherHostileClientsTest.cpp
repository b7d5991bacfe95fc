// The launcher as a program of its own against clients that would hold it for everyone else:
// a hundred status connections that send identity requests (802) without pause before their
// session start keep no new connection and no session start waiting, and are all answered
// meanwhile; connections that each keep the start of a long message are held to the bound on
// what unfinished messages may hold together (those that would pass it are closed and logged),
// within an address-space limit too, where an allocation that fails ends its connection, not the
// launcher; once they are gone, long messages are taken again.
#include "LimitedLauncher.h"
#include "Support/LogLines.h"

#include <Zov/KVT/CommLayer/MessageCodec.h>
#include <Zov/KVT/CommLayer/MessageIds.h>
#include <Zov/KVT/CommLayer/PendingBytes.h>
#include <Zov/TestSupport/SanitizedBuild.h>
#include <Zov/TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace Zov::KVT::CommLayer;
using KVTTest::RuntimeClient;
using LauncherTest::Eventually;
using LauncherTest::LimitedLauncher;

namespace {

using Zov::TestSupport::kSanitizedBuild;

// Status connections that send identity requests (802) without pause, each as fast as the
// launcher takes them, and read every answer (803), on a thread of their own until destroyed.
class IdentityFlood {
public:
    IdentityFlood(uint16_t port, int count) : m_answers(size_t(count)) {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
                m_failed = true;
            m_fds.push_back(fd);
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~IdentityFlood() {
        m_stop = true;
        m_thread.join();
        for (const int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }
    IdentityFlood(const IdentityFlood&) = delete;
    IdentityFlood& operator=(const IdentityFlood&) = delete;

    bool Connected() const { return !m_failed; }
    // The answers each connection has had so far.
    std::vector<uint64_t> Answers() const {
        std::vector<uint64_t> answers;
        for (const auto& count : m_answers) answers.push_back(count.load());
        return answers;
    }
    bool EachAnsweredAtLeast(uint64_t count, std::chrono::milliseconds timeout) const {
        return Eventually(
            [&] {
                for (const uint64_t answers : Answers())
                    if (answers < count) return false;
                return true;
            },
            timeout);
    }

private:
    // An 803 without a version: its id, the customer id and the version's byte count.
    static constexpr size_t kAnswerBytes = 24;

    void Run() {
        std::vector<uint8_t> requests;
        for (int i = 0; i < 8192; ++i) {
            const auto request = EncodeIdOnly(kClientToServer, MessageId::IdentityRequest);
            requests.insert(requests.end(), request.begin(), request.end());
        }
        std::vector<pollfd> watched;
        for (const int fd : m_fds) watched.push_back({fd, POLLIN | POLLOUT, 0});
        std::vector<uint64_t> sent(m_fds.size()), received(m_fds.size());
        std::vector<uint8_t> answers(65536);
        while (!m_stop) {
            if (::poll(watched.data(), watched.size(), 100) <= 0) continue;
            for (size_t i = 0; i < watched.size(); ++i) {
                pollfd& w = watched[i];
                if (w.revents & POLLOUT) {
                    // Whole requests, from wherever the last send left off.
                    const ssize_t r = ::send(w.fd, requests.data() + sent[i] % 8, requests.size() - 8,
                                             MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (r > 0) sent[i] += uint64_t(r);
                }
                if (w.revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t r = ::recv(w.fd, answers.data(), answers.size(), MSG_DONTWAIT);
                    if (r > 0) {
                        received[i] += uint64_t(r);
                        m_answers[i] = received[i] / kAnswerBytes;
                    } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                        w.fd = -1;  // closed: poll passes it over
                    }
                }
            }
        }
    }

    std::vector<int> m_fds;
    bool m_failed = false;
    std::vector<std::atomic<uint64_t>> m_answers;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class LauncherUnderHostileClients : public ::testing::Test {
protected:
    // Reads what a new control connection is greeted with: 600 with its session, then 602.
    static bool Greeted(RuntimeClient& control, std::chrono::milliseconds timeout) {
        return control.ReadId(timeout) == MessageId::SessionStart && control.ReadLong(timeout).has_value() &&
               control.ReadId(timeout) == MessageId::DataSessionStart;
    }
    // A data connection of the session, its session start answered.
    std::unique_ptr<RuntimeClient> JoinData(int64_t session, std::chrono::milliseconds timeout) const {
        auto data = std::make_unique<RuntimeClient>(uint16_t(launcher.Base() + 3));
        if (!data->Send(EncodeDataSessionStart(kClientToServer, session, 1)) ||
            data->ReadId(timeout) != MessageId::DataSessionStart)
            return nullptr;
        return data;
    }
    size_t LogLinesWith(const std::string& text) const {
        size_t count = 0;
        for (const auto& line : KVTTest::ReadLines(m_temp.Path() / "KVTDcErr.log"))
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    const Zov::TestSupport::TempFolder m_temp{"zovlauncher-hostile"};
    LimitedLauncher launcher{m_temp.Path()};
};

// Connections without a session get their share of the thread that accepts for every port and
// no more: while a hundred of them flood it, new connections are greeted and sessions started on
// the control, data and status ports one after the other, each within a few hundred
// milliseconds on an idle machine. The bound below is a generous one for a loaded machine (half
// a second for each step on average, where serving each flooding connection's whole receive at
// once took over a second per step); every flooding connection is answered meanwhile.
TEST_F(LauncherUnderHostileClients, ConnectionsFloodingIdentityRequestsBeforeTheirSessionStartHoldNoNewClient) {
    ASSERT_EQ(launcher.Start("-c 0"), "");
    const uint16_t base = launcher.Base();
    RuntimeClient live(base);
    const auto session = live.ReadSessionGreeting();
    ASSERT_TRUE(session.has_value());

    constexpr int kFlooding = 100;
    IdentityFlood flood(uint16_t(base + 4), kFlooding);
    ASSERT_TRUE(flood.Connected());
    // The flood is on: every connection has had many answers.
    ASSERT_TRUE(flood.EachAnsweredAtLeast(1000, 60s));
    const auto answersBefore = flood.Answers();

    constexpr int kRounds = 10;
    constexpr auto kStepTimeout = 30s;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RuntimeClient control(base);
        EXPECT_TRUE(Greeted(control, kStepTimeout));
        EXPECT_NE(JoinData(*session, kStepTimeout), nullptr);
        RuntimeClient status(uint16_t(base + 4));
        ASSERT_TRUE(status.Send(Encode(kClientToServer, DataSessionStartExMessage{*session})));
        EXPECT_EQ(status.ReadId(kStepTimeout), MessageId::DataSessionStart);
        ASSERT_TRUE(status.SendIdOnly(MessageId::IdentityRequest));
        EXPECT_EQ(status.ReadId(kStepTimeout), MessageId::IdentityResponse);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, kRounds * 3 * 500ms)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms for " << kRounds * 3
        << " steps";

    const auto answersAfter = flood.Answers();
    for (int i = 0; i < kFlooding; ++i) EXPECT_GT(answersAfter[size_t(i)], answersBefore[size_t(i)]) << i;
    EXPECT_TRUE(launcher.Running());
}

struct LongMessages {
    const char* name;
    std::string limits;  // ulimit arguments the launcher runs with
    const char* bound;   // ZOV_KVT_MAX_PENDING_BYTES; null: the default
    size_t messageBytes;
    int connections;
    // The cause with which connections are closed in the log.
    std::string cause;
    // Whether what the connections keep stays within the bound (a count of messages).
    size_t mostKept;
};

void PrintTo(const LongMessages& c, std::ostream* os) { *os << c.name; }

class LongMessagesOfManyConnections : public LauncherUnderHostileClients,
                                      public ::testing::WithParamInterface<LongMessages> {
protected:
    void TearDown() override { unsetenv("ZOV_KVT_MAX_PENDING_BYTES"); }
};

// Data connections of one session each send a long message but its last two bytes: the launcher
// keeps as many as the bound (or its memory) allows and closes the others, logging each; it goes
// on serving; the connections it kept are served once their messages are complete, and once they
// are gone a long message is taken again.
TEST_P(LongMessagesOfManyConnections, AreKeptWithinTheBoundAndTheRestClosed) {
    const LongMessages& c = GetParam();
    if (kSanitizedBuild && c.limits.find("-v") != std::string::npos)
        GTEST_SKIP() << "an address-space limit leaves a sanitizer no room; the optimised build runs this case";
    if (c.bound)
        setenv("ZOV_KVT_MAX_PENDING_BYTES", c.bound, 1);
    else
        unsetenv("ZOV_KVT_MAX_PENDING_BYTES");
    ASSERT_EQ(launcher.Start(c.limits), "");
    const uint16_t base = launcher.Base();
    RuntimeClient live(base);
    const auto session = live.ReadSessionGreeting();
    ASSERT_TRUE(session.has_value());

    const auto message = Encode(kClientToServer, TraceMessage{std::u16string(c.messageBytes / 2, u'a')});
    const std::vector<uint8_t> allButTwo(message.begin(), message.end() - 2);
    const auto lastTwoAndARequest = [&] {
        std::vector<uint8_t> bytes(message.end() - 2, message.end());
        const auto request = Encode(kClientToServer, RequestOdxStructureMessage{7});
        bytes.insert(bytes.end(), request.begin(), request.end());
        return bytes;
    }();
    // Served: its message complete, it answers the request behind it.
    const auto served = [&](RuntimeClient& data) {
        return data.Send(lastTwoAndARequest) && data.ReadId(60s) == MessageId::OdxStructureCount &&
               data.ReadLong() == 0;
    };

    std::vector<std::unique_ptr<RuntimeClient>> connections;
    for (int i = 0; i < c.connections; ++i) {
        auto data = JoinData(*session, 60s);
        ASSERT_NE(data, nullptr) << "connection " << i << "; launcher running: " << launcher.Running();
        data->Send(allButTwo);  // a connection refused is closed before it has sent all
        connections.push_back(std::move(data));
    }
    // The launcher has read all that was sent, or closed the connection: each is kept or refused.
    ASSERT_TRUE(Eventually(
        [&] {
            for (auto& data : connections)
                if (data->Unsent() > 0) return false;
            return launcher.UnreadBytes(uint16_t(base + 3)) == 0;
        },
        60s)) << launcher.UnreadBytes(uint16_t(base + 3)) << " bytes unread";
    ASSERT_TRUE(launcher.Running());
    // A kept connection is served once its message is complete; one that was refused is closed.
    size_t kept = 0;
    for (auto& data : connections) kept += served(*data) ? 1 : 0;
    connections.clear();
    const size_t refused = size_t(c.connections) - kept;
    EXPECT_GE(kept, 1u);
    EXPECT_GE(refused, 1u) << kept << " kept";
    EXPECT_LE(kept, c.mostKept);
    EXPECT_EQ(LogLinesWith(c.cause), refused) << launcher.ReadText("KVTDcErr.log").substr(0, 2000);

    // The launcher serves on: a new session is greeted, and a long message is taken again.
    RuntimeClient newcomer(base);
    EXPECT_TRUE(Greeted(newcomer, 30s));
    auto data = JoinData(*session, 60s);
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->Send(allButTwo));
    EXPECT_TRUE(served(*data));
    EXPECT_TRUE(launcher.Running());
}

// Each connection's own 16 KiB are not counted in the bound.
constexpr size_t kOwnRoom = 16 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Launcher, LongMessagesOfManyConnections,
    ::testing::Values(
        // In every build: a small bound, four of whose 1 MB messages fit.
        LongMessages{"SmallBound", "-c 0", "4194304", 1000000, 8,
                     "would hold more than 4194304 bytes (ZOV_KVT_MAX_PENDING_BYTES).", 4194304 / (1000000 - kOwnRoom)},
        // The default bound within an address space it leaves room in: sixteen of the 16 MB
        // messages fit (sixty would need about as much again as that address space has).
        LongMessages{"DefaultBoundWithinAnAddressSpaceLimit", "-v 1048576", nullptr, 16000000, 60,
                     "would hold more than " + std::to_string(kDefaultMaxPendingBytes) +
                         " bytes (ZOV_KVT_MAX_PENDING_BYTES).",
                     kDefaultMaxPendingBytes / (16000000 - kOwnRoom)},
        // No bound to speak of within the same address space: memory runs out, and each
        // connection whose message can grow no further (or cannot be read when complete) is
        // closed.
        LongMessages{"FailedAllocationsWithinAnAddressSpaceLimit", "-v 1048576", "1099511627776", 16000000, 60,
                     "no memory left to serve it.", 60}),
    [](const ::testing::TestParamInfo<LongMessages>& info) { return std::string(info.param.name); });

}  // namespace
