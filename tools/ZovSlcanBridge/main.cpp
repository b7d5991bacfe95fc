// ZovSlcanBridge: serves one virtual CAN net as an SLCAN (Lawicel) device, so that any program
// that speaks SLCAN joins the virtual bus as another node.
//
//   ZovSlcanBridge --net <n> --tcp <port>            clients on 127.0.0.1:<port>, up to 16 at once,
//                                                    each a node of its own on the net
//   ZovSlcanBridge --net <n> --pty [--link <path>]   a pseudo-terminal; its path is printed, and
//                                                    <path> becomes a symbolic link to it
//   --stall-ms <ms>   a client that reads nothing for this long (default 3000) is dropped (TCP)
//                     or loses what was queued for it (pseudo-terminal)
//
// A client's channel runs at the bit rate it sets with "S<n>" before "O"; a client that sets
// none runs at the net's own rate (that of the runtime or ECU on it; 250 kbit/s on a net nobody
// set), so SLCAN tools that open without a rate see the net's frames.
//
// Ends on SIGINT or SIGTERM, within a second whatever the client does.

#include "SlcanSession.h"

#include "Zov/Platform/StopSignals.h"
#include "Zov/Platform/Text.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace Zov::CanDrv;

namespace {

std::atomic<bool> gStop{false};  // set by SIGINT or SIGTERM; every session polls it

// Each client costs a thread and a node place of the net (64 for all processes together).
constexpr size_t kMaxTcpClients = 16;

struct TcpClient {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};  // the session has ended; the thread is ready to be joined
};

int Usage() {
    std::fprintf(stderr, "usage: ZovSlcanBridge --net <n> (--tcp <port> | --pty [--link <path>]) [--stall-ms <ms>]\n");
    return 2;
}

int ServeTcp(uint32_t net, uint16_t port, SlcanSessionOptions options) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return 1;
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only: the bus is not for the network
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, SOMAXCONN) != 0) {
        std::perror("ZovSlcanBridge: listen");
        close(listener);
        return 1;
    }
    std::printf("ZovSlcanBridge: net %u on 127.0.0.1:%u\n", net, unsigned(port));
    std::fflush(stdout);
    // Every client is served by a session of its own, on a thread of its own, with its own node
    // on the net: each sees every frame of the net (the others' too) and may send.
    std::list<TcpClient> clients;
    auto reap = [&clients](bool all) {
        for (auto it = clients.begin(); it != clients.end();) {
            if (!all && !it->done) {
                ++it;
                continue;
            }
            it->thread.join();
            close(it->fd);
            it = clients.erase(it);
        }
    };
    while (!gStop) {
        reap(false);
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (clients.size() >= kMaxTcpClients) {
            std::fprintf(stderr, "ZovSlcanBridge: refused a client: %zu clients are connected, the most served at once\n",
                         clients.size());
            close(client);
            continue;
        }
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Frames wait in the session's queue, where they are counted and dropped for a client
        // that stops reading, rather than in a kernel buffer that grows to megabytes.
        int sendBuffer = 64 * 1024;
        setsockopt(client, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        TcpClient& served = clients.emplace_back();
        served.fd = client;
        served.thread = std::thread([&served, net, options] {
            {
                SlcanSession session(net, served.fd, options);
                session.Run(gStop);
                if (session.FramesDiscarded())
                    std::fprintf(stderr, "ZovSlcanBridge: %llu frames were discarded for a client\n",
                                 static_cast<unsigned long long>(session.FramesDiscarded()));
            }
            served.done = true;
        });
    }
    reap(true);
    close(listener);
    return 0;
}

int ServePty(uint32_t net, const std::string& link, SlcanSessionOptions options) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
    const char* slavePath = ptsname(master);
    if (!slavePath) return 1;
    std::string path = slavePath;
    // Raw mode on the terminal side (kept while the master is open). The bridge does not keep
    // the terminal side open itself: so it sees each client hang up.
    int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return 1;
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    close(slave);
    if (!link.empty()) {
        std::error_code ec;
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(path, link, ec);
        if (ec) {
            std::fprintf(stderr, "ZovSlcanBridge: cannot link %s: %s\n", link.c_str(), ec.message().c_str());
            return 1;
        }
    }
    std::printf("ZovSlcanBridge: net %u on %s\n", net, path.c_str());
    std::fflush(stdout);
    options.terminal = true;
    options.terminalPath = path;
    {
        SlcanSession session(net, master, options);
        session.Run(gStop);
    }
    if (!link.empty()) unlink(link.c_str());
    close(master);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<uint32_t> net;
    std::optional<uint16_t> port;
    bool pty = false;
    std::string link;
    SlcanSessionOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::optional<uint64_t> {
            if (i + 1 >= argc) return std::nullopt;
            auto v = Zov::Platform::ParseUInt64Strict(Zov::Platform::Widen(argv[++i]));
            return v;
        };
        if (a == "--net") {
            auto v = value();
            if (!v || *v > kMaxNet) return Usage();
            net = uint32_t(*v);
        } else if (a == "--tcp") {
            auto v = value();
            if (!v || *v == 0 || *v > 65535) return Usage();
            port = uint16_t(*v);
        } else if (a == "--stall-ms") {
            auto v = value();
            if (!v || *v == 0 || *v > 3600000) return Usage();
            options.stallLimit = std::chrono::milliseconds(*v);
        } else if (a == "--pty") {
            pty = true;
        } else if (a == "--link" && i + 1 < argc) {
            link = argv[++i];
        } else {
            return Usage();
        }
    }
    if (!net || (port.has_value() == pty)) return Usage();
    std::signal(SIGPIPE, SIG_IGN);
    // Before any session's thread starts, so that they inherit the blocked signals.
    Zov::Platform::BlockStopSignals();
    const Zov::Platform::StopSignalWatcher watcher([] { gStop = true; });
    return port ? ServeTcp(*net, *port, options) : ServePty(*net, link, options);
}
