// The library when the process ends by exit() with a channel's CSV table open and a folder listed,
// as under a client of the in-process runtime: the exit hooks, whose stop of that runtime closes
// its channels (and may meet a channel still listing a folder), run before the tables and the
// listings' locale go. A process of its own, which loads the library as the generic layer does,
// after its exit hook was added (as the in-process host adds its own at the first start).

#include "CsvCodes.h"

#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/ProcessExit.h"
#include "Zov/Platform/SharedLibrary.h"
#include "Zov/Platform/Text.h"
#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace FileTest {
namespace {

constexpr uint32_t kExitChannel = 5;
constexpr int kExitStatus = 7;

// What the exit hook reaches: made before the hook is added, so it goes after the hook has run.
struct FileExitScene {
    Zov::TestSupport::TempFolder* folder = nullptr;
    Zov::Platform::SharedLibrary library;
    PFN_POnServiceRequest request = nullptr;
    PFN_PClose close = nullptr;

    // The result of a request of the channel (its answer is not read).
    uint32_t Ask(std::vector<uint8_t> body) const {
        std::vector<uint8_t> area(kProtResponseCapacity);
        uint32_t length = uint32_t(area.size());
        return request(kExitChannel, body.data(), uint32_t(body.size()), area.data(), &length, nullptr, nullptr, 1000);
    }
    // A text field of `units` UTF-16 units, zero-filled.
    static void Text(Zov::Platform::ByteWriter& w, const std::u16string& text, size_t units) {
        w.Utf16LE(text);
        for (size_t i = text.size(); i < units; ++i) w.U16(0);
    }
    uint32_t OpenDefaultTable() const {
        Zov::Platform::ByteWriter w;
        w.U32(Zov::File1::CsvService::kOpen);
        w.U32(1);  // the channel's default table
        w.U32(0);
        Text(w, Zov::Platform::Utf8ToUtf16((folder->Path() / "table.csv").string()), 260);
        w.U32(0);
        w.U32(0);
        Text(w, u"", 256);
        return Ask(w.Data());
    }
    // Describes the folder's entries, with their dates.
    uint32_t ListFolder() const {
        Zov::Platform::ByteWriter w;
        w.U32(0x601);
        Text(w, Zov::Platform::Utf8ToUtf16(folder->Path().string()), 260);
        return Ask(w.Data());
    }
};

[[noreturn]] void ExitWithATableOpen() {
    static FileExitScene scene;
    // Not a static object: exit() does not end this frame, so the hook stays registered.
    const Zov::Platform::ExitHook hook([] {
        if (scene.close) {
            const bool listed = scene.ListFolder() == 0;
            const bool closed = scene.close(kExitChannel, nullptr) == 0;
            std::fprintf(stderr, "listed %d, closed %d\n", int(listed), int(closed));
        }
        delete scene.folder;
    });
    scene.folder = new Zov::TestSupport::TempFolder("zov-file-exit");
    std::ofstream(scene.folder->Path() / "table.csv") << "a;b\n1;2\n";
    // Settings of the listings' locale long enough that their copy is not kept inside the text object.
    setenv("LC_TIME", "a locale that is not installed, named at length", 1);
    if (scene.library.Load(ZOVFILE1_LIBRARY) != Zov::Platform::LibraryStatus::Success) std::_Exit(90);
    scene.request = scene.library.FunctionNamed<PFN_POnServiceRequest>(kPOnServiceRequestName);
    const auto close = scene.library.FunctionNamed<PFN_PClose>(kPCloseName);
    if (!scene.request || !close || scene.OpenDefaultTable() != 0 || scene.ListFolder() != 0) std::_Exit(90);
    scene.close = close;
    std::exit(kExitStatus);
}

TEST(FileExit, TheExitHooksStillFindTheTablesAndTheListingsLocale) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWithATableOpen(), ::testing::ExitedWithCode(kExitStatus), "^listed 1, closed 1\n$");
}

}  // namespace
}  // namespace FileTest
