// The broker's probe of a runtime instance against a stand-in that answers its control and status
// ports as scripted: an identity of the asked customer matches, each step runs only after the one
// before it, and a version text announcing more bytes than a version can have is no match and
// costs nothing (the count is never allocated).
#include "FreePorts.h"
#include "InstanceRegistry.h"

#include <Zov/Platform/ByteCodec.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace Zov::KVT::Broker;

namespace {

int ListenOn(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

int AcceptWithin(int listener, int ms) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool ReadBytes(int fd, size_t n, std::vector<uint8_t>* out = nullptr) {
    std::vector<uint8_t> bytes(n);
    size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        const ssize_t r = ::recv(fd, bytes.data() + got, n - got, 0);
        if (r <= 0) return false;
        got += size_t(r);
    }
    if (out) *out = std::move(bytes);
    return true;
}

void SendLongs(int fd, const std::vector<int64_t>& values, const std::u16string& text = {}) {
    std::vector<uint8_t> bytes(8 * values.size());
    for (size_t i = 0; i < values.size(); ++i) Zov::Platform::StoreLE64(bytes.data() + 8 * i, uint64_t(values[i]));
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// The ids the stand-in reads from one connection (a 606 with its session), answering each id the
// script names, until the probe closes the connection.
std::vector<int64_t> ServeIds(int fd, const std::map<int64_t, std::vector<int64_t>>& answers,
                              const std::u16string& text) {
    std::vector<int64_t> ids;
    for (;;) {
        std::vector<uint8_t> bytes;
        if (!ReadBytes(fd, 8, &bytes)) return ids;
        const auto id = int64_t(Zov::Platform::LoadBE64(bytes.data()));
        if (id == 606 && !ReadBytes(fd, 8)) return ids;
        ids.push_back(id);
        if (const auto answer = answers.find(id); answer != answers.end())
            SendLongs(fd, answer->second, id == 802 ? text : std::u16string());
    }
}

// What a runtime instance answers the probe, step by step; a runtime's answers by default.
struct Script {
    int64_t afterSession = 602;  // the 8 bytes after the control port's 600 and session
    bool statusListens = true;
    std::vector<int64_t> statusStart{602};
    std::vector<int64_t> identity{803, 7, 18};
    std::u16string version = u"1.00.0000";
    std::vector<int64_t> statusClose{605};
    std::vector<int64_t> stop{604};
};

// A runtime instance as far as the probe sees it, answering as its script says and noting the
// ids the probe sends on the control and the status port.
class StandInInstance {
public:
    explicit StandInInstance(Script script)
        : base_(KVTTest::FreeBasePort()), control_(ListenOn(base_)),
          status_(script.statusListens ? ListenOn(uint16_t(base_ + 4)) : -1) {
        thread_ = std::thread([this, script] {
            const int control = AcceptWithin(control_, 10000);
            if (control < 0) return;
            SendLongs(control, {600, 4711, script.afterSession});
            const int status = status_ >= 0 ? AcceptWithin(status_, 10000) : -1;
            if (status >= 0) {
                statusIds_ = ServeIds(status, {{606, script.statusStart}, {802, script.identity}, {605, script.statusClose}},
                                      script.version);
                ::close(status);
            }
            controlIds_ = ServeIds(control, {{107, script.stop}}, {});
            ::close(control);
        });
    }
    ~StandInInstance() {
        Finish();
        for (int fd : {control_, status_})
            if (fd >= 0) ::close(fd);
    }
    int Port() const { return base_; }
    // Once the probe is done: the ids it sent on each port.
    void Finish() {
        if (thread_.joinable()) thread_.join();
    }
    const std::vector<int64_t>& ControlIds() const { return controlIds_; }
    const std::vector<int64_t>& StatusIds() const { return statusIds_; }

private:
    uint16_t base_;
    int control_, status_;
    std::vector<int64_t> controlIds_, statusIds_;
    std::thread thread_;
};

// The probe's steps run in order, each only when the one before it succeeded; a failed step is no
// match. The 8 bytes after the control port's session start are read, not looked at.
TEST(InstanceProbe, EachStepRunsOnlyAfterTheOneBeforeSucceeded) {
    const std::vector<int64_t> none;
    const std::vector<int64_t> statusAll{606, 802, 605};
    const std::vector<int64_t> stopped{107};
    struct Case {
        const char* what;
        Script script;
        bool matches;
        std::vector<int64_t> status, control;
    };
    auto with = [](auto change) {
        Script s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"a runtime's answers", Script{}, true, statusAll, stopped},
        {"other bytes after the session", with([](Script& s) { s.afterSession = 0x1234; }), true, statusAll, stopped},
        {"another customer", with([](Script& s) { s.identity = {803, 8, 18}; }), false, statusAll, stopped},
        {"another version", with([](Script& s) { s.version = u"1.00.0001"; }), false, statusAll, stopped},
        {"no status port", with([](Script& s) { s.statusListens = false; }), false, none, none},
        {"status session refused", with([](Script& s) { s.statusStart = {601}; }), false, {606}, none},
        {"no identity", with([](Script& s) { s.identity = {802}; }), false, {606, 802}, none},
        {"a negative version byte count: no version, read to the end",
         with([](Script& s) {
             s.identity = {803, 7, -2};
             s.version = u"";
         }),
         false, statusAll, stopped},
        {"status close not echoed", with([](Script& s) { s.statusClose = {604}; }), false, statusAll, none},
        {"stop not answered", with([](Script& s) { s.stop = {605}; }), false, statusAll, stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstanceRegistry registry;
        registry.SetLog([](const std::string&) {});
        StandInInstance instance(c.script);
        ASSERT_NE(instance.Port(), 0);
        EXPECT_EQ(registry.Probe(instance.Port(), 7, u"1.00.0000"), c.matches);
        instance.Finish();
        EXPECT_EQ(instance.StatusIds(), c.status);
        EXPECT_EQ(instance.ControlIds(), c.control);
    }
}

TEST(InstanceProbe, AVersionLongerThanAnyVersionIsNoMatch) {
    CInstanceRegistry registry;
    registry.SetLog([](const std::string&) {});
    Script script;
    script.identity = {803, 7, int64_t(1) << 40};
    script.version = u"";
    StandInInstance instance(script);
    ASSERT_NE(instance.Port(), 0);
    EXPECT_FALSE(registry.Probe(instance.Port(), 7, u""));
    instance.Finish();
    EXPECT_EQ(instance.ControlIds(), std::vector<int64_t>{});
}

}  // namespace
