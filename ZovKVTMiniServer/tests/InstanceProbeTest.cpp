// The broker's probe of a runtime instance against a stand-in that answers its control and status
// ports: an identity of the asked customer matches; one whose version text announces more bytes
// than a version can have is no match and costs nothing (the count is never allocated).
#include "FreePorts.h"
#include "InstanceRegistry.h"

#include <Zov/Platform/ByteCodec.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

bool ReadBytes(int fd, size_t n) {
    std::vector<uint8_t> bytes(n);
    size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        const ssize_t r = ::recv(fd, bytes.data() + got, n - got, 0);
        if (r <= 0) return false;
        got += size_t(r);
    }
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

// A runtime instance as far as the probe sees it: the control port's greeting, the status
// session and an identity answer of `customer` whose version text announces `versionBytes`.
class StandInInstance {
public:
    StandInInstance(int64_t customer, int64_t versionBytes, std::u16string version)
        : base_(KVTTest::FreeBasePort()), control_(ListenOn(base_)), status_(ListenOn(uint16_t(base_ + 4))) {
        thread_ = std::thread([=, this] {
            const int control = AcceptWithin(control_, 10000);
            if (control < 0) return;
            SendLongs(control, {600, 4711, 602});
            const int status = AcceptWithin(status_, 10000);
            if (status >= 0) {
                if (ReadBytes(status, 16)) SendLongs(status, {602});
                if (ReadBytes(status, 8)) SendLongs(status, {803, customer, versionBytes}, version);
                ReadBytes(status, 8);  // until the probe closes or says 605
                ::close(status);
            }
            ::close(control);
        });
    }
    ~StandInInstance() {
        thread_.join();
        for (int fd : {control_, status_})
            if (fd >= 0) ::close(fd);
    }
    bool Listening() const { return base_ != 0 && control_ >= 0 && status_ >= 0; }
    int Port() const { return base_; }

private:
    uint16_t base_;
    int control_, status_;
    std::thread thread_;
};

TEST(InstanceProbe, MatchesItsIdentityAndRefusesAVersionLongerThanAnyVersion) {
    CInstanceRegistry registry;
    registry.SetLog([](const std::string&) {});
    {
        StandInInstance instance(7, 18, u"1.00.0000");
        ASSERT_TRUE(instance.Listening());
        EXPECT_TRUE(registry.Probe(instance.Port(), 7, u"1.00.0000"));
    }
    {
        StandInInstance instance(7, int64_t(1) << 40, u"");
        ASSERT_TRUE(instance.Listening());
        EXPECT_FALSE(registry.Probe(instance.Port(), 7, u""));
    }
}

}  // namespace
