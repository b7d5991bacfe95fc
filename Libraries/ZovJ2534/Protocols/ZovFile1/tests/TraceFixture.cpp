/*
 * Gives trace tests a private CAN bus and the raw requests that start and stop loggers and replay
 * traces. SetUp picks a driver domain for the process, and the nodes opened afterwards play the
 * other bus members, sending and receiving frames beside the library. The request builders lay out
 * the bytes by hand, so tests check the wire format as well as the behaviour. StartLogger returns
 * the key that StopRequest needs. TearDown closes the channels and nodes before it removes the
 * domain's shared memory.
 */
#include "TraceFixture.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/SharedMemory.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace FileTest {

void TraceFixture::SetUp() {
    // The process id keeps test processes that run at the same time off each other's buses.
    domain_ = "zovfile1trace" + std::to_string(::getpid());
    ::setenv("ZOV_CANDRV_DOMAIN", domain_.c_str(), 1);
    ::unsetenv("ZOV_CANDRV_BIT_TIMING");
    FileFixture::SetUp();
}

void TraceFixture::TearDown() {
    FileFixture::TearDown();  // closes every channel: loggers and replays end
    // The nodes go before the shared memory they use is removed by name.
    nodes_.clear();
    for (uint32_t net : nets_)
        Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".net" + std::to_string(net));
    Zov::Platform::SharedMemory::Remove("can", "candrv." + domain_ + ".couplings");
}

CZovCanDrvApi& TraceFixture::Node(uint32_t net, int32_t timeoutMs) {
    // Noted before the open, so TearDown also cleans up after a node that failed to open. The
    // nodes are held by pointer, so the returned reference stays valid when further nodes are
    // added, until TearDown.
    nets_.push_back(net);
    nodes_.push_back(std::make_unique<CZovCanDrvApi>());
    CZovCanDrvApi& node = *nodes_.back();
    EXPECT_EQ(node.LoadDriver(), 0u) << node.LastErrorText();
    EXPECT_EQ(node.canOpen(net, 0, 0, 0, 0), 0u) << node.LastErrorText();
    EXPECT_EQ(node.canSetBaudrate(kBaudIndex), 0u);
    EXPECT_EQ(node.canSetTimeout(0, timeoutMs), 0u);
    return node;
}

// The frame's data must fit the message's data array, as the copy has no limit of its own. The
// driver's result goes back unchecked for the caller to judge.
uint32_t TraceFixture::Send(CZovCanDrvApi& node, const Frame& frame) {
    CMSG f{};
    f.id = frame.id;
    f.flags = frame.extended ? Zov::CanDrv::kCanMsgExtended : 0;
    f.len = uint8_t(frame.data.size());
    std::copy(frame.data.begin(), frame.data.end(), f.data);
    int32_t n = 1;
    return node.canSend(&f, &n);
}

std::vector<TraceFixture::Received> TraceFixture::Receive(CZovCanDrvApi& node, size_t count,
                                                          std::chrono::milliseconds timeout) {
    std::vector<Received> got;
    const auto end = std::chrono::steady_clock::now() + timeout;
    // May return fewer frames than asked for. The deadline is checked between reads, so a read
    // that waits can overrun it by the node's own timeout.
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        CMSG f{};
        int32_t n = 1;
        // An error and an empty read are treated alike: try again until the deadline.
        if (node.canRead(&f, &n) != 0 || n != 1) continue;
        Received r;
        r.frame.id = f.id;
        r.frame.extended = (f.flags & Zov::CanDrv::kCanMsgExtended) != 0;
        r.frame.data.assign(f.data, f.data + std::min<uint8_t>(f.len, 8));
        // Scales the driver's time stamp: 25000 becomes 2.5.
        r.time = f.time * 0.0001;
        got.push_back(r);
    }
    return got;
}

namespace {

void PutText(Bytes& b, size_t offset, size_t bytes, const std::u16string& text) {
    // Cuts a text that is too long: 512 bytes take at most 256 units, and a text that fills them
    // has no terminating zero.
    for (size_t i = 0; i < text.size() && 2 * i + 1 < bytes; ++i)
        Zov::Platform::StoreLE16(b.data() + offset + 2 * i, uint16_t(text[i]));
}

}  // namespace

Bytes TraceFixture::StartRequest(const LoggerStart& s) {
    // Offsets in the request of each service: banner, comment (and its size), name, folder, count.
    struct Layout {
        size_t banner, comment, commentBytes, name, folder, count;
    };
    // Each field starts where the one before it ends; for 0x100 the comment at 16 runs 512 bytes
    // to the name at 528. A banner offset of 0 means the service has none, since the id occupies
    // that place.
    const Layout l = s.service == 0x100   ? Layout{0, 16, 512, 528, 1040, 1552}
                     : s.service == 0x102 ? Layout{0, 20, 512, 532, 1044, 1556}
                                          : Layout{20, 532, 2048, 2580, 3092, 3604};
    // The entries of three words follow the count: two of them under 0x100 make 1552 + 4 + 24 =
    // 1580 bytes.
    Bytes b(l.count + 4 + 12 * s.entries.size(), 0);
    Zov::Platform::StoreLE32(b.data(), s.service);
    Zov::Platform::StoreLE32(b.data() + 4, s.addDate);
    Zov::Platform::StoreLE32(b.data() + 8, s.append);
    Zov::Platform::StoreLE32(b.data() + 12, s.format);
    // Service 0x100 has no time mode; its comment begins at this offset.
    if (s.service != 0x100) Zov::Platform::StoreLE32(b.data() + 16, s.timeMode);
    if (l.banner) PutText(b, l.banner, 512, s.banner);
    PutText(b, l.comment, l.commentBytes, s.comment);
    PutText(b, l.name, 512, s.name);
    PutText(b, l.folder, 512, s.folder);
    Zov::Platform::StoreLE32(b.data() + l.count, uint32_t(s.entries.size()));
    for (size_t k = 0; k < s.entries.size(); ++k)
        for (size_t f = 0; f < 3; ++f) Zov::Platform::StoreLE32(b.data() + l.count + 4 + 12 * k + 4 * f, s.entries[k][f]);
    return b;
}

Bytes TraceFixture::StopRequest(uint64_t key) {
    Bytes b(12, 0);
    Zov::Platform::StoreLE32(b.data(), 0x101);
    Zov::Platform::StoreLE64(b.data() + 4, key);
    return b;
}

// The answer is the id, the 8-byte key at 4 and a status word at 12. A wrong size returns 0 rather
// than reading past the end.
uint64_t TraceFixture::StartLogger(const LoggerStart& s) {
    const Answer a = Call(StartRequest(s));
    EXPECT_EQ(a.result, 0u);
    EXPECT_EQ(a.response.size(), 16u);
    if (a.response.size() != 16) return 0;
    EXPECT_EQ(Zov::Platform::LoadLE32(a.response.data()), s.service);
    EXPECT_EQ(Zov::Platform::LoadLE32(a.response.data() + 12), 0u);
    return Zov::Platform::LoadLE64(a.response.data() + 4);
}

Bytes TraceFixture::ReplayRequest(const std::u16string& name, const std::u16string& folder, uint32_t virtualFlag,
                                  std::vector<std::array<uint32_t, 3>> entries) {
    Bytes b(4 + 2088, 0);
    Zov::Platform::StoreLE32(b.data(), 13);
    PutText(b, 4, 1024, name);
    PutText(b, 4 + 1024, 1024, folder);
    Zov::Platform::StoreLE32(b.data() + 4 + 2048, virtualFlag);
    // The request has room for exactly three entries: further ones are dropped, absent ones get
    // 0xFFFFFFFF as their first word.
    entries.resize(3, {0xFFFFFFFF, 0, 0});
    for (size_t k = 0; k < 3; ++k)
        for (size_t f = 0; f < 3; ++f) Zov::Platform::StoreLE32(b.data() + 4 + 2052 + 12 * k + 4 * f, entries[k][f]);
    return b;
}

// Returns what the script printed to standard output, or nothing if it could not be started or
// ended with a nonzero status. Arguments are put in single quotes for the shell and must not
// contain one themselves.
std::optional<std::string> TraceFixture::Python(const std::string& script, const std::vector<std::string>& arguments) {
    const std::filesystem::path file = folder_ / "script.py";
    std::ofstream(file) << script;
    std::string command = std::string(ZOVFILE1_PYTHON) + " '" + file.string() + "'";
    for (const std::string& a : arguments) command += " '" + a + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// text, just like an empty file.
std::string TraceFixture::ReadText(const std::filesystem::path& file) const {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace FileTest
