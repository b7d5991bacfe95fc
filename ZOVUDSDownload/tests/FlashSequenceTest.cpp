// The flash sequence against a scripted ECU: the exact requests of prepare, download and finish,
// their status records, an abort during the transfer and the refusals that stop a flash.

#include "SessionFixture.h"

#include <Zov/TestSupport/TempFolder.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Zov/Platform/Text.h"

namespace Zov::UdsDownload::Test {
namespace {

namespace fs = std::filesystem;

int32_t InvertKey(uint32_t index, uint32_t length, uint8_t* bytes) {
    if (index != 0 || length != 4) return 0;
    for (uint32_t i = 0; i < 4; ++i) bytes[i] = uint8_t(~bytes[i]);
    return 1;
}
int32_t RefuseKey(uint32_t, uint32_t, uint8_t*) { return 0; }

// A host's key function that does something while the prepare waits for it.
std::function<void()> g_whileKeyIsComputed;
int32_t KeyAfterHostWork(uint32_t index, uint32_t length, uint8_t* bytes) {
    if (g_whileKeyIsComputed) g_whileKeyIsComputed();
    return InvertKey(index, length, bytes);
}

uint8_t Bcd(int v) { return uint8_t((v / 10 % 10) << 4 | v % 10); }

class FlashSequenceTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        // Functional answers come from a scripted thread: give them time on a loaded machine.
        session_->Client().SetFunctionalTimeout(1000);
    }
    // Serves a functional request.
    void ServeFunctional(const V& request, const V& answer) {
        auto got = ecu_->Request(2000ms, kTypeFunctional);
        ASSERT_TRUE(got) << "no functional request";
        EXPECT_EQ(*got, request);
        ecu_->Answer(answer);
    }
    // Writes an image file and returns its path as the action text.
    std::u16string Image(const std::string& text) {
        const fs::path p = dir_ / "image.hex";
        std::ofstream(p, std::ios::binary) << text;
        const std::string s = p.string();
        return std::u16string(s.begin(), s.end());
    }
    std::vector<V> TakeAll() {
        std::vector<V> all;
        for (V r = Take(); r.size() == 8; r = Take()) all.push_back(r);
        return all;
    }
    static std::vector<V> Records(std::initializer_list<std::pair<uint32_t, uint32_t>> steps) {
        std::vector<V> all;
        for (auto [s, v] : steps) all.push_back(Record(s, v));
        return all;
    }
    static V Fingerprint() {
        const std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        return {0x2E, 0xF1, 0x5A, Bcd(t.tm_year + 1900), Bcd(t.tm_mon + 1), Bcd(t.tm_mday), 0x11, 0x22, 0x33, 0x44, 0x55,
                0x66};
    }
    // The prepare record: one functional session request, the key function, the option record.
    static std::array<uint8_t, kPrepareSize> PrepareData(void* key, const uint8_t* option, uint32_t length) {
        std::array<uint8_t, kPrepareSize> r{};
        StorePointer(r.data() + PrepareRecord::kKey, key);
        Platform::StoreLE32(r.data() + PrepareRecord::kOptionLength, length);
        StorePointer(r.data() + PrepareRecord::kOption, option);
        return r;
    }
    // Two segments: 10 bytes at 0x1000 and 20 bytes at 0x2000.
    static std::string TwoSegmentHex() {
        return ":0A10000000010203040506070809B9\n"
               ":14200000101112131415161718191A1B1C1D1E1F20212223CE\n"
               ":00000001FF\n";
    }

    void TearDown() override {
        g_whileKeyIsComputed = nullptr;
        SessionTest::TearDown();
    }
    // Serves a prepare up to the seed; the key function is called next.
    void ServeUpToTheSeed() {
        ServeFunctional({0x10, 0x03}, {0x50, 0x03, 0x00, 0x32, 0x01, 0xF4});
        ecu_->Serve({0x31, 0x01, 0x02, 0x03}, {0x71, 0x01, 0x02, 0x03});
        ServeFunctional({0x85, 0x02}, {0xC5, 0x02});
        ServeFunctional({0x28, 0x01, 0x01}, {0x68, 0x01});
        ecu_->Serve({0x10, 0x02}, {0x50, 0x02, 0x00, 0x32, 0x01, 0xF4});
        ecu_->Serve({0x27, 0x11}, {0x67, 0x11, 0x01, 0x02, 0x03, 0x04});
    }

    const Zov::TestSupport::TempFolder temp_{"zov-flash"};
    const fs::path& dir_ = temp_.Path();
};

TEST_F(FlashSequenceTest, PrepareDownloadFinish) {
    uint8_t option[2] = {0xAB, 0xCD};
    auto prepareData = PrepareData(reinterpret_cast<void*>(&InvertKey), option, 2);
    auto prepare = RunAsync(0, 2000, prepareData.data(), kPrepareSize);
    ServeFunctional({0x10, 0x03}, {0x50, 0x03, 0x00, 0x32, 0x01, 0xF4});
    ecu_->Serve({0x31, 0x01, 0x02, 0x03, 0xAB, 0xCD}, {0x71, 0x01, 0x02, 0x03, 0x00});
    ServeFunctional({0x85, 0x02}, {0xC5, 0x02});
    ServeFunctional({0x28, 0x01, 0x01}, {0x68, 0x01});
    ecu_->Serve({0x10, 0x02}, {0x50, 0x02, 0x00, 0x32, 0x01, 0xF4});
    ecu_->Serve({0x27, 0x11}, {0x67, 0x11, 0x01, 0x02, 0x03, 0x04});
    ecu_->Serve({0x27, 0x12, 0xFE, 0xFD, 0xFC, 0xFB}, {0x67, 0x12});
    ecu_->Serve(Fingerprint(), {0x6E, 0xF1, 0x5A});
    ASSERT_EQ(prepare.get(), kZovUdsOk);
    EXPECT_EQ(option[0], 0x00) << "the routine status record replaces the option record";
    EXPECT_EQ(option[1], 0xCD);
    EXPECT_EQ(TakeAll(), Records({{4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {8, 50}, {9, 0}}));

    // Download, 7-byte form, erase identifier 5; 10-byte blocks less the 2 of the correction.
    const auto path = Image(TwoSegmentHex());
    uint8_t download[7] = {0xFF, 0, 0, 0, 0, 0, 0x05};
    auto flash = RunAsync(1, 2000, download, 7, path.c_str());
    ecu_->Serve({0x31, 0x01, 0xFF, 0x00, 0x01, 0x05}, {0x71, 0x01, 0xFF, 0x00, 0x00});
    ecu_->Serve({0x34, 0x00, 0x44, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x0A}, {0x74, 0x40, 0, 0, 0, 0x0A});
    ecu_->Serve({0x36, 0x01, 0, 1, 2, 3, 4, 5, 6, 7}, {0x76, 0x01});
    ecu_->Serve({0x36, 0x02, 8, 9}, {0x76, 0x02});
    ecu_->Serve({0x37}, {0x77});
    ecu_->Serve({0x34, 0x00, 0x44, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x14}, {0x74, 0x40, 0, 0, 0, 0x0A});
    ecu_->Serve({0x36, 0x01, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}, {0x76, 0x01});
    ecu_->Serve({0x36, 0x02, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}, {0x76, 0x02});
    ecu_->Serve({0x36, 0x03, 0x20, 0x21, 0x22, 0x23}, {0x76, 0x03});
    ecu_->Serve({0x37}, {0x77});
    // The memory check names the image's start and its span: highest end less start, plus 1.
    ecu_->Serve({0x31, 0x01, 0x02, 0x02, 0x44, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x15},
                {0x71, 0x01, 0x02, 0x02, 0x00});
    ASSERT_EQ(flash.get(), kZovUdsOk);
    EXPECT_EQ(TakeAll(), Records({{10, 0}, {11, 0}, {12, 0}, {12, 26}, {12, 33}, {12, 60}, {12, 86}, {12, 100},
                                  {13, 0}}));

    auto finish = RunAsync(2, 2000);
    ecu_->Serve({0x31, 0x01, 0xFF, 0x01}, {0x71, 0x01, 0xFF, 0x01, 0x00});
    ecu_->Serve({0x11, 0x01}, {0x51, 0x01});
    ServeFunctional({0x28, 0x00, 0x01}, {0x68, 0x00});
    ServeFunctional({0x85, 0x01}, {0xC5, 0x01});
    EXPECT_EQ(finish.get(), kZovUdsOk);
    EXPECT_EQ(TakeAll(), Records({{14, 0}, {15, 0}, {0, 0}}));
}

TEST_F(FlashSequenceTest, AbortDuringTheTransfer) {
    const auto path = Image(TwoSegmentHex());
    uint8_t download[8] = {0xFF, 0, 0, 0, 0, 0, 0x5A, 0x02};  // erase identifier 0x025A = 602: no erase
    auto flash = RunAsync(1, 2000, download, 8, path.c_str());
    ecu_->Serve({0x34, 0x00, 0x44, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x0A}, {0x74, 0x40, 0, 0, 0, 0x0A});
    ecu_->Serve({0x36, 0x01, 0, 1, 2, 3, 4, 5, 6, 7}, {0x76, 0x01});
    auto second = ecu_->Request();
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)[1], 0x02);
    EXPECT_EQ(session_->Abort(), 0);  // waits until the action has ended
    EXPECT_EQ(flash.get(), kZovUdsAborted);
    EXPECT_FALSE(ecu_->Request(100ms)) << "nothing after the abort";
    EXPECT_EQ(TakeAll(), Records({{10, 0}, {12, 0}, {12, 26}}));
}

// The preconditions' status record is the host's to judge: the prepare hands it over and goes on.
TEST_F(FlashSequenceTest, PreconditionsStatusGoesToTheHostAndThePrepareGoesOn) {
    uint8_t option[2] = {0xAB, 0xCD};
    auto prepareData = PrepareData(reinterpret_cast<void*>(&InvertKey), option, 2);
    auto prepare = RunAsync(0, 2000, prepareData.data(), kPrepareSize);
    ServeFunctional({0x10, 0x03}, {0x50, 0x03, 0x00, 0x32, 0x01, 0xF4});
    // One condition not met; the next step comes all the same, and its refusal ends the prepare.
    ecu_->Serve({0x31, 0x01, 0x02, 0x03, 0xAB, 0xCD}, {0x71, 0x01, 0x02, 0x03, 0x05});
    ServeFunctional({0x85, 0x02}, {0x7F, 0x85, 0x22});
    EXPECT_EQ(prepare.get(), kZovUdsNegativeBase + 0x22);
    EXPECT_EQ(option[0], 0x05);
    EXPECT_EQ(option[1], 0xCD);
    EXPECT_EQ(TakeAll(), Records({{4, 0}}));
}

TEST_F(FlashSequenceTest, PrepareKeyFunctions) {
    // A key function that refuses ends the prepare after {8, 0} with 1038.
    auto prepareData = PrepareData(reinterpret_cast<void*>(&RefuseKey), nullptr, 0);
    auto prepare = RunAsync(0, 2000, prepareData.data(), kPrepareSize);
    ServeFunctional({0x10, 0x03}, {0x50, 0x03, 0x00, 0x32, 0x01, 0xF4});
    ecu_->Serve({0x31, 0x01, 0x02, 0x03}, {0x71, 0x01, 0x02, 0x03});
    ServeFunctional({0x85, 0x02}, {0xC5, 0x02});
    ServeFunctional({0x28, 0x01, 0x01}, {0x68, 0x01});
    ecu_->Serve({0x10, 0x02}, {0x50, 0x02, 0x00, 0x32, 0x01, 0xF4});
    ecu_->Serve({0x27, 0x11}, {0x67, 0x11, 0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(prepare.get(), kZovUdsNegativeBase + 38);
    EXPECT_EQ(TakeAll().back(), Record(8, 0));

    // Action 9 takes the key function from the host too; without one nothing is sent.
    auto none = PrepareData(nullptr, nullptr, 0);
    EXPECT_EQ(Run(9, 2000, none.data(), kPrepareSize), kZovUdsMissingArgument);
    EXPECT_FALSE(ecu_->Request(50ms, kTypeFunctional));

    // An option record longer than a message is refused before anything is sent.
    uint8_t anything[1] = {};
    auto longOption = PrepareData(reinterpret_cast<void*>(&InvertKey), anything, 5000);
    EXPECT_EQ(Run(0, 2000, longOption.data(), kPrepareSize), kZovUdsBadValue);
    EXPECT_FALSE(ecu_->Request(50ms, kTypeFunctional));

    // Action 9 sends zeros as its option record, as many as announced, and never reads the
    // host's option pointer.
    auto own = PrepareData(reinterpret_cast<void*>(&InvertKey), reinterpret_cast<const uint8_t*>(16), 3);
    auto prepare9 = RunAsync(9, 2000, own.data(), kPrepareSize);
    ServeFunctional({0x10, 0x03}, {0x50, 0x03, 0x00, 0x32, 0x01, 0xF4});
    ecu_->Serve({0x31, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00}, {0x7F, 0x31, 0x22});
    EXPECT_EQ(prepare9.get(), kZovUdsNegativeBase + 0x22);
}

TEST_F(FlashSequenceTest, DownloadRefusals) {
    const auto path = Image(TwoSegmentHex());
    struct Case {
        const char* name;
        V data;
        V eraseRequest;
        V eraseAnswer;
        int32_t result;
    } cases[] = {
        {"erase status not 0", {0xFF, 0, 0, 0, 0, 0, 0x01}, {0x31, 0x01, 0xFF, 0x00, 0x01, 0x01},
         {0x71, 0x01, 0xFF, 0x00, 0x01}, kZovUdsRoutineStatus},
        {"erase without status", {0xFF, 0, 0, 0, 0, 0, 0x01}, {0x31, 0x01, 0xFF, 0x00, 0x01, 0x01},
         {0x71, 0x01, 0xFF, 0x00}, kZovUdsRoutineLength},
        {"16-bit erase identifier 700", {0xFF, 0, 0, 0, 0, 0, 0xBC, 0x02}, {0x31, 0x01, 0xFF, 0x00, 0x02, 0x02, 0xBC},
         {0x7F, 0x31, 0x31}, kZovUdsNegativeBase + 0x31},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto flash = RunAsync(1, 2000, c.data.data(), uint32_t(c.data.size()), path.c_str());
        ecu_->Serve(c.eraseRequest, c.eraseAnswer);
        EXPECT_EQ(flash.get(), c.result);
        EXPECT_EQ(TakeAll(), Records({{10, 0}, {11, 0}}));
    }
    // Unreadable images: a missing file, a HEX file without its end record.
    uint8_t data[7] = {0xFF, 0, 0, 0, 0, 0, 0x80};
    const std::u16string missing = u"/nonexistent/zov/image.hex";
    EXPECT_EQ(Run(1, 2000, data, 7, kNet, missing.c_str()), kZovUdsImageUnreadable);
    const auto cut = Image(":0A10000000010203040506070809B9\n");
    EXPECT_EQ(Run(1, 2000, data, 7, kNet, cut.c_str()), kZovUdsImageUnreadable);
    EXPECT_EQ(Run(1, 2000, data, 7, kNet, nullptr), kZovUdsMissingArgument);
    EXPECT_FALSE(ecu_->Request(50ms));
}

TEST_F(FlashSequenceTest, FinishKeepsTheFirstFailureAndRunsEveryStep) {
    // The reset is not answered: 7017; the functional requests still go out, unanswered.
    auto finish = RunAsync(6, 30);
    ecu_->Serve({0x11, 0x01}, {});
    for (int i = 1; i < 4; ++i) ASSERT_TRUE(ecu_->Request()) << "physical attempt " << i + 1;
    for (V request : {V{0x28, 0x00, 0x01}, V{0x85, 0x01}, V{0x10, 0x01}}) {
        auto got = ecu_->Request(2000ms, kTypeFunctional);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, request);
    }
    EXPECT_EQ(finish.get(), kZovUdsResetUnanswered);
    EXPECT_EQ(TakeAll(), Records({{15, 0}}));
}

}  // namespace
}  // namespace Zov::UdsDownload::Test

namespace Zov::UdsDownload::Test {
namespace {

// An abort that comes between two requests of an action ends the next request: it is not lost
// because a request began after it.
TEST_F(FlashSequenceTest, AnAbortBetweenTwoRequestsEndsTheNextOne) {
    std::future<int32_t> abort;
    g_whileKeyIsComputed = [&] {
        abort = std::async(std::launch::async, [&] { return session_->Abort(); });
        const auto deadline = Clock::now() + 5s;
        while (!session_->AbortRequested() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    };
    auto prepareData = PrepareData(reinterpret_cast<void*>(&KeyAfterHostWork), nullptr, 0);
    auto prepare = RunAsync(0, 2000, prepareData.data(), kPrepareSize);
    ServeUpToTheSeed();
    EXPECT_EQ(prepare.get(), kZovUdsAborted);
    EXPECT_EQ(abort.get(), 0);
    EXPECT_FALSE(ecu_->Request(100ms)) << "the key was not sent";
}

// A host's function that never returns holds the action where no abort reaches it: the abort
// gives up waiting after its bound, and the action ends aborted once the host lets go.
TEST_F(FlashSequenceTest, TheAbortWaitsForTheActionAtMostItsBound) {
    session_->SetAbortWait(300ms);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    g_whileKeyIsComputed = [&] {
        entered = true;
        released.wait_for(30s);
    };
    auto prepareData = PrepareData(reinterpret_cast<void*>(&KeyAfterHostWork), nullptr, 0);
    auto prepare = RunAsync(0, 2000, prepareData.data(), kPrepareSize);
    ServeUpToTheSeed();
    const auto deadline = Clock::now() + 5s;
    while (!entered && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(entered);
    auto abort = std::async(std::launch::async, [&] { return session_->Abort(); });
    EXPECT_EQ(abort.wait_for(20s), std::future_status::ready) << "the abort returned while the host held the action";
    EXPECT_TRUE(session_->ActionRunning());
    release.set_value();
    EXPECT_EQ(abort.get(), 0);
    EXPECT_EQ(prepare.get(), kZovUdsAborted);
}

// The closing requests of the finish need no answer: silence is no failure, whether or not the
// ECU's NAME still matches exactly one node (here the ECU claims a second address after its reset).
TEST_F(FlashSequenceTest, FinishTakesNoAnswerToItsClosingRequestsForAFailure) {
    session_->Client().SetFunctionalTimeout(500);
    auto finish = RunAsync(6, 2000);
    ecu_->Serve({0x11, 0x01}, {0x51, 0x01});
    peer_->ClaimAs(0x11, kEcuName);
    for (V request : {V{0x28, 0x00, 0x01}, V{0x85, 0x01}, V{0x10, 0x01}}) {
        auto got = ecu_->Request(2000ms, kTypeFunctional);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, request);
    }
    EXPECT_EQ(finish.get(), kZovUdsOk);
    EXPECT_EQ(session_->Channel().MatchCount(), 2) << "two nodes matched while nobody answered";
}

TEST_F(FlashSequenceTest, BlockLengthsTheDownloadTakesAndRefuses) {
    uint8_t noErase[7] = {0xFF, 0, 0, 0, 0, 0, 0x80};
    // 2 less the correction leaves no room for data: a download that could never end.
    const auto path = Image(TwoSegmentHex());
    auto empty = RunAsync(1, 2000, noErase, 7, path.c_str());
    ecu_->Serve({0x34, 0x00, 0x44, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x0A}, {0x74, 0x40, 0, 0, 0, 0x02});
    EXPECT_EQ(empty.get(), kZovUdsNoSession);
    EXPECT_FALSE(ecu_->Request(100ms)) << "no TransferData";

    // 4,096 is a maximum the download takes: its blocks are as long as one message carries.
    session_->Client().SetBlockLengthCorrection(false);
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    const fs::path binary = dir_ / "image.bin";
    std::ofstream(binary, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::u16string binaryPath = Zov::Platform::Utf8ToUtf16(binary.string());
    auto flash = RunAsync(1, 2000, noErase, 7, binaryPath.c_str());
    ecu_->Serve({0x34, 0x00, 0x44, 0, 0, 0, 0, 0, 0, 0x13, 0x88}, {0x74, 0x40, 0, 0, 0x10, 0x00});
    auto first = ecu_->Request();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 4095u);
    EXPECT_EQ(V(first->begin() + 2, first->end()), V(bytes.begin(), bytes.begin() + 4093));
    ecu_->Answer({0x76, 0x01});
    auto second = ecu_->Request();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), 2u + 907u);
    ecu_->Answer({0x76, 0x02});
    ecu_->Serve({0x37}, {0x77});
    ecu_->Serve({0x31, 0x01, 0x02, 0x02, 0x44, 0, 0, 0, 0, 0, 0, 0x13, 0x89}, {0x71, 0x01, 0x02, 0x02, 0x00});
    EXPECT_EQ(flash.get(), kZovUdsOk);
}

// The image path is the host's text, read as UTF-8 whatever its characters and length; an
// image without data is not flashed.
TEST_F(FlashSequenceTest, ImagePathsOfAnyCharacterAndLengthAndImagesWithoutData) {
    fs::path folder = dir_;
    for (int i = 0; i < 4; ++i) folder /= std::string(70, char('a' + i));
    fs::create_directories(folder);
    const fs::path file = folder / "Steuerger\xC3\xA4t \xE2\x82\xAC.hex";
    std::ofstream(file, std::ios::binary) << TwoSegmentHex();
    const std::u16string path = Zov::Platform::Utf8ToUtf16(file.string());
    ASSERT_GT(path.size(), 259u);
    uint8_t noErase[7] = {0xFF, 0, 0, 0, 0, 0, 0x80};
    auto flash = RunAsync(1, 2000, noErase, 7, path.c_str());
    ecu_->Serve({0x34, 0x00, 0x44, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x0A}, {0x7F, 0x34, 0x22});
    EXPECT_EQ(flash.get(), kZovUdsNegativeBase + 0x22) << "the image was read";

    const fs::path nothing = dir_ / "empty.bin";
    std::ofstream(nothing, std::ios::binary).flush();
    const std::u16string nothingPath = Zov::Platform::Utf8ToUtf16(nothing.string());
    uint8_t erase[7] = {0xFF, 0, 0, 0, 0, 0, 0x01};
    EXPECT_EQ(Run(1, 2000, erase, 7, kNet, nothingPath.c_str()), kZovUdsImageUnreadable);
    EXPECT_FALSE(ecu_->Request(100ms)) << "nothing erased";
}

}  // namespace
}  // namespace Zov::UdsDownload::Test
