// The serial port over a pseudo-terminal pair: the library opens the terminal side as COM7,
// the test plays the device on the other side.

#include "FileFixture.h"

#include "FileCodes.h"
#include "SerialPort.h"

#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Event.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace FileTest {
namespace {

using namespace Zov::File1;
using W = std::vector<uint32_t>;

constexpr uint32_t kPort = 7;

Bytes Settings(uint32_t port = kPort, uint32_t baud = 9600, uint8_t lineControl = 2) {
    Zov::Platform::ByteWriter w;
    w.U32(port);
    w.U32(baud);
    w.U32(0);
    w.U8(lineControl);
    w.U8(8);
    w.U8(0);
    w.U8(0);
    w.U32(0);
    return w.Take();
}

class SerialTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        ::setenv(("ZOV_COM" + std::to_string(kPort)).c_str(), ::ptsname(master_), 1);
    }
    void TearDown() override {
        if (device_.joinable()) device_.join();
        FileFixture::TearDown();
        ::close(master_);
    }

    // The device: waits (up to 5 s) for bytes that end with `until`, keeps them in received_,
    // then sends each of `answers` (a gap of `gapMs` between them).
    void Device(std::string until, std::vector<std::string> answers, int gapMs = 0) {
        device_ = std::thread([this, until, answers, gapMs] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (received_.size() < until.size() ||
                   received_.compare(received_.size() - until.size(), until.size(), until) != 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) return;
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, int(left.count())) <= 0) return;
                char buffer[256];
                const ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n <= 0) return;
                received_.append(buffer, size_t(n));
            }
            for (size_t i = 0; i < answers.size(); ++i) {
                if (i && gapMs) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
                if (::write(master_, answers[i].data(), answers[i].size()) < 0) return;
            }
        });
    }
    std::string Received() {
        if (device_.joinable()) device_.join();
        return received_;
    }

    uint32_t OpenPort() {
        Bytes request = Request(6, {255});
        const Bytes s = Settings();
        request.insert(request.end(), s.begin(), s.end());
        const W w = Words(Call(request).response);
        EXPECT_EQ(w.size(), 4u);
        EXPECT_EQ(w[2], 0u);
        return w[1];
    }
    // Service 16, 17 or 23 on `handle`: read format and text to send.
    Answer Exchange(uint32_t id, uint32_t handle, const std::u16string& format, const std::u16string& text) {
        Bytes request = FileRequests::Formatted(id, handle, format);
        for (char16_t c : text) {
            request.push_back(uint8_t(c));
            request.push_back(uint8_t(c >> 8));
        }
        request.push_back(0);
        request.push_back(0);
        return Call(request);
    }

    int master_ = -1;
    std::thread device_;
    std::string received_;
};

TEST_F(SerialTest, OpenRefusesBadSettings) {
    // Data bits, parity scheme or stop bits the line cannot take refuse the open too.
    Bytes nineBits = Settings(), badParity = Settings(), badStop = Settings();
    nineBits[13] = 9, badParity[14] = 5, badStop[15] = 3;
    for (const Bytes& s : {Settings(256), Settings(kPort, 14400), Settings(8), nineBits, badParity, badStop}) {  // COM8 has no device
        Bytes request = Request(6, {255});
        request.insert(request.end(), s.begin(), s.end());
        EXPECT_EQ(Words(Call(request).response), (W{6, 0, 1, 0}));
    }
    EXPECT_EQ(Words(Call(Request(6, {255})).response), (W{6, 0, Number(kUndefinedMode), 0}));
    EXPECT_EQ(SerialDevice(3), "/dev/ttyS3");
}

TEST_F(SerialTest, CommandAndAnswerInOnePiece) {
    const uint32_t port = OpenPort();
    Device("\r\n", {"OK 42\r\n"});
    const Answer a = Exchange(16, port, u"OK %d", u"AT\\r\\n");
    EXPECT_EQ(a.result, 0u);
    EXPECT_EQ(Words(a.response), (W{16, 0, 42, 0}));
    EXPECT_EQ(Received(), "AT\r\n");
}

TEST_F(SerialTest, AnswerInTwoPiecesIsJoined) {
    const uint32_t port = OpenPort();
    Device("?", {"12", "34\r\n"}, 30);
    EXPECT_EQ(Words(Exchange(17, port, u"%d", u"?").response), (W{17, 0, 1234, 0}));
}

TEST_F(SerialTest, LineEndsBecomeEscapesAndBinaryReadsKeepTheBytes) {
    const uint32_t port = OpenPort();
    Device("a", {"x\r\n"});
    const Answer text = Exchange(16, port, u"%$\\", u"a");  // the text up to the first backslash
    ASSERT_EQ(text.response.size(), 8u + 6u + 4u);
    EXPECT_EQ(Bytes(text.response.begin() + 8, text.response.begin() + 14), (Bytes{'x', 0, ' ', 0, 0, 0}));
    Received();
    received_.clear();
    Device("b", {std::string("\x01\x00\xff\r\n", 5)});
    const Answer binary = Exchange(16, port, u"%b", u"b");
    ASSERT_EQ(binary.response.size(), 8u + 5u + 4u);
    EXPECT_EQ(Bytes(binary.response.begin() + 8, binary.response.begin() + 13), (Bytes{1, 0, 0xff, '\r', '\n'}));
}

TEST_F(SerialTest, SilentDeviceEndsTheReadWithNothing) {
    const uint32_t port = OpenPort();
    Device("q", {});
    const Answer a = Exchange(16, port, u"%d", u"q");
    EXPECT_EQ(a.result, kNegResponse);
    EXPECT_EQ(Words(a.response), (W{16, Number(kEndOfFile), 0}));
}

// The marker backslash-0 in a write format makes the port send the text's terminating zero, with
// that write and every later one.
TEST_F(SerialTest, WriteOnlyAndTheZeroMarker) {
    const uint32_t port = OpenPort();
    Device("!", {});
    EXPECT_EQ(Words(Exchange(23, port, u"", u"ping!").response), (W{23, 0, 0}));
    EXPECT_EQ(Received(), "ping!");
    received_.clear();
    Device(std::string("Z\0", 2), {});
    Bytes value(4);
    Zov::Platform::StoreLE32(value.data(), 5);
    EXPECT_EQ(Words(Call(FileRequests::Formatted(4, port, u"N%dZ\\0", value)).response), (W{4, 0, 0}));
    EXPECT_EQ(Received(), std::string("N5Z\0", 4));
    received_.clear();
    Device(std::string("!\0", 2), {});
    EXPECT_EQ(Words(Exchange(23, port, u"", u"ping!").response), (W{23, 0, 0}));
    EXPECT_EQ(Received(), std::string("ping!\0", 6));
}

TEST_F(SerialTest, ExchangeAndCloseBySettings) {
    Bytes request = Request(19, {255});
    const Bytes s = Settings();
    request.insert(request.end(), s.begin(), s.end());
    request.resize(28 + 256, 0);
    const std::u16string format = u"V%d";
    for (size_t i = 0; i < format.size(); ++i) Zov::Platform::StoreLE16(request.data() + 28 + 2 * i, format[i]);
    for (char16_t c : std::u16string(u"get\\r\\n")) {
        request.push_back(uint8_t(c));
        request.push_back(0);
    }
    request.push_back(0);
    request.push_back(0);
    Device("\r\n", {"V9\r\n"});
    EXPECT_EQ(Words(Call(request).response), (W{19, 0, 9, 0}));
    EXPECT_EQ(Received(), "get\r\n");

    Bytes close = Request(21);
    close.insert(close.end(), s.begin(), s.end());
    EXPECT_EQ(Words(Call(close).response), (W{21, 0, 0}));
    const Answer again = Call(close);
    EXPECT_EQ(again.result, kNegResponse);
    EXPECT_EQ(Words(again.response), (W{21, 3, 0}));
}

// A send that the port refuses (the line is gone) answers 2 at once: no read follows it that
// would answer as if the device had merely been silent.
TEST_F(SerialTest, RefusedSendBySettingsAnswers2) {
    const Bytes s = Settings();
    auto bySettings = [&](uint32_t id) {
        Bytes request = Request(id, {255});
        request.insert(request.end(), s.begin(), s.end());
        request.resize(28 + 256, 0);
        Zov::Platform::StoreLE16(request.data() + 28, u'%');
        Zov::Platform::StoreLE16(request.data() + 30, u'd');
        request.insert(request.end(), {'?', 0, 0, 0});
        return Call(request);
    };
    Device("?", {"1\r\n"});
    EXPECT_EQ(Words(bySettings(19).response), (W{19, 0, 1, 0}));
    Received();
    ::close(master_);  // the device side goes: every write to the port fails
    master_ = -1;
    for (uint32_t id : {19u, 20u}) {
        const Answer a = bySettings(id);
        EXPECT_EQ(a.result, kNegResponse) << id;
        EXPECT_EQ(Words(a.response), (W{id, Number(kErrorOnExecuting), 0})) << id;
    }
}

// A device that takes nothing more: the write gives up (after 10 s) and answers 2, rather than
// holding the channel for ever.
TEST_F(SerialTest, AWriteTheDeviceNeverTakesAnswers2) {
    const uint32_t port = OpenPort();
    const std::u16string line(127, u'x');  // the longest literal of a write format
    W last;
    for (int i = 0; i < 1000 && (last.size() < 2 || last[1] == 0); ++i)
        last = Words(Call(FileRequests::Formatted(4, port, line)).response);
    EXPECT_EQ(last, (W{4, Number(kErrorOnExecuting), 0}));
}

// The text to send ends before byte 4096 of the request, or nothing is sent.
TEST_F(SerialTest, ATextToSendWithoutItsZeroBeforeByte4096SendsNothing) {
    Bytes request = Request(19, {255});
    const Bytes s = Settings();
    request.insert(request.end(), s.begin(), s.end());
    request.resize(4096, 'a');  // an empty read format, then 'a' 'a' units up to byte 4096
    std::fill(request.begin() + 28, request.begin() + 284, 0);
    request.insert(request.end(), {'b', 0, 0, 0});
    const Answer a = Call(request);
    EXPECT_EQ(Words(a.response), (W{19, Number(kEndOfFile), 0}));
    pollfd p{master_, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
}

// The answer of a port from its system reads, read by read: a read that failed counts as an
// empty one like a read that got nothing, and reading goes on after it.
TEST(SerialAnswerTest, ReadsGoOnUntilALineEndAFullBufferOrTenEmptyReads) {
    struct Read {
        bool ok;
        std::string bytes;
    };
    const Read failed{false, ""}, empty{true, ""};
    auto times = [](size_t n, const Read& r) { return std::vector<Read>(n, r); };
    auto join = [](std::vector<Read> a, const std::vector<Read>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* what;
        std::vector<Read> reads;  // then empty reads
        size_t capacity;
        std::string answer;
        uint32_t result;
        size_t readsMade;
    } cases[] = {
        {"a failed read, then the answer", {failed, {true, "OK\r\n"}}, 64, "OK\r\n", 0, 2},
        {"nine failures, then a piece", join(times(9, failed), {{true, "A"}}), 64, "A", 0, 20},
        {"ten failures", times(10, failed), 64, "", 0, 10},
        {"a silent device", {}, 64, "", kNegResponse, 10},
        {"pieces joined across empty reads", join(join({{true, "12"}}, times(9, empty)), {{true, "34\r\n"}}), 64,
         "1234\r\n", 0, 11},
        {"a line end only at a piece's end", {{true, "1\r\n2"}, {true, "\r\n"}}, 64, "1\r\n2\r\n", 0, 2},
        {"a piece that would overfill the buffer", {{true, "12"}, {true, "345"}}, 4, "12", 0, 2},
        {"failed last, something read", join({{true, "x"}}, times(10, failed)), 64, "x", 0, 11},
    };
    for (const auto& c : cases) {
        size_t made = 0;
        auto readOnce = [&](uint8_t* buffer, size_t room, size_t& got) {
            const Read r = made < c.reads.size() ? c.reads[made] : empty;
            ++made;
            got = std::min(room, r.bytes.size());
            std::copy(r.bytes.begin(), r.bytes.begin() + long(got), buffer);
            return r.ok;
        };
        std::vector<uint8_t> out;
        EXPECT_EQ(GatherSerialAnswer(readOnce, out, c.capacity, nullptr), c.result) << c.what;
        EXPECT_EQ(std::string(out.begin(), out.end()), c.answer) << c.what;
        EXPECT_EQ(made, c.readsMade) << c.what;
    }
    // The retrigger event ends the answer after the read in progress.
    Zov::Platform::Event retrigger(Zov::Platform::Event::ResetMode::Manual, true);
    size_t made = 0;
    std::vector<uint8_t> out;
    auto silent = [&](uint8_t*, size_t, size_t& got) {
        ++made;
        got = 0;
        return true;
    };
    EXPECT_EQ(GatherSerialAnswer(silent, out, 64, &retrigger), kNegResponse);
    EXPECT_EQ(made, 1u);
}

}  // namespace
}  // namespace FileTest
