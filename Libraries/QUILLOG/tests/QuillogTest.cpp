/*
 * Checks how trace texts reach the file that ZOV_TRACE_FILE names. The fixture points the variable
 * at a file in a temporary folder, the tests trace into it and read it back whole. Where threads
 * or forked processes write at once, ExpectWholeLines compares what arrived with what LineOf
 * builds. The library keeps its file open between calls, so each test has to leave it closed for
 * the next.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "QUILLOG/Quillog.h"
#include "Zov/Platform/Files.h"
#include "Zov/Platform/SharedLibrary.h"
#include "Zov/TestSupport/TempFolder.h"

using namespace Zov::Platform;

namespace {

class QuillogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        traceFile_ = dir_ / "trace.log";
        setenv("ZOV_TRACE_FILE", traceFile_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZOV_TRACE_FILE");
        // The library looks at the variable only during a call, so unsetting it closes nothing by
        // itself. The text must not be empty, or the call would return before it gets to the
        // close.
        QuillogTrace("dropped; closes the trace file");
    }
    std::string Content(const std::filesystem::path& file) const {
        std::string text;
        (void)ReadWholeFile(file, text);
        return text;
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(Content(traceFile_));
        // getline also delivers a last line that lacks its "\n", so a missing final line end does
        // not show here.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Must stay declared before dir_, which is bound to its path during member initialisation.
    const Zov::TestSupport::TempFolder temp_{"zov-quillog"};
    const std::filesystem::path& dir_ = temp_.Path();
    std::filesystem::path traceFile_;
};

std::string LineOf(int writer, int index) {
    // Long enough that a torn or interleaved write would show.
    return "writer " + std::to_string(writer) + " line " + std::to_string(index) + " " +
           std::string(300, char('a' + writer));
}

// Counts complete, well-formed lines per writer; any other line is a failure.
void ExpectWholeLines(const std::vector<std::string>& lines, int writers, int perWriter) {
    // The index expected next from each writer, starting at 0. If index 3 arrives while 2 is
    // expected, a line was lost or overtaken; at the end the value is the number of lines seen.
    std::map<int, int> next;
    for (const auto& line : lines) {
        int writer = -1, index = -1;
        // The parsed numbers only tell which line to rebuild; the full comparison after it finds
        // damage in the filler.
        ASSERT_EQ(sscanf(line.c_str(), "writer %d line %d", &writer, &index), 2) << line.substr(0, 60);
        ASSERT_EQ(line, LineOf(writer, index));
        // Each writer's own lines stay in its order.
        EXPECT_EQ(index, next[writer]++);
    }
    // A writer without a single line has no entry, so the loop below would miss it.
    ASSERT_EQ(int(next.size()), writers);
    for (const auto& [writer, count] : next) EXPECT_EQ(count, perWriter) << writer;
}

}  // namespace

TEST_F(QuillogTest, EachTextBecomesOneLineAppendedToTheFile) {
    {
        // Text written beforehand must still come first at the end, which shows that the library
        // appends and does not truncate.
        File file;
        ASSERT_FALSE(file.Open(traceFile_, File::Mode::Write));
        ASSERT_FALSE(file.Write("kept\n"));
    }
    QuillogTrace("\nZovProt.dll: Prot_Open");
    QuillogTrace("ZovProt.dll: no leading line end");
    QuillogTrace("\r\ntext with CRLF\r\n");
    // Nothing is left of this text once its line end is stripped, and null returns at once, so the
    // file ends with "kept" and three traced lines.
    QuillogTrace("\n");
    QuillogTrace(nullptr);
    EXPECT_EQ(Content(traceFile_),
              "kept\nZovProt.dll: Prot_Open\nZovProt.dll: no leading line end\ntext with CRLF\n");
}

TEST_F(QuillogTest, WithoutTheSettingLinesAreDroppedAndAChangedSettingIsFollowed) {
    unsetenv("ZOV_TRACE_FILE");
    QuillogTrace("dropped");
    EXPECT_FALSE(std::filesystem::exists(traceFile_));
    // Set but empty is a case apart from unset: getenv returns an empty string, not null.
    setenv("ZOV_TRACE_FILE", "", 1);
    QuillogTrace("dropped too");
    EXPECT_FALSE(std::filesystem::exists(traceFile_));

    setenv("ZOV_TRACE_FILE", traceFile_.c_str(), 1);
    QuillogTrace("one");
    const auto other = dir_ / "other.log";
    setenv("ZOV_TRACE_FILE", other.c_str(), 1);
    QuillogTrace("two");
    EXPECT_EQ(Content(traceFile_), "one\n");
    EXPECT_EQ(Content(other), "two\n");

    // An unwritable target drops the line without harm: nothing goes to the earlier files, and
    // once the target can be written the next line lands there, without the lost one.
    const auto later = dir_ / "missing" / "x.log";
    // open creates a missing file but not a missing folder, so it fails here.
    setenv("ZOV_TRACE_FILE", later.c_str(), 1);
    QuillogTrace("lost");
    EXPECT_FALSE(std::filesystem::exists(later.parent_path()));
    EXPECT_EQ(Content(traceFile_), "one\n");
    EXPECT_EQ(Content(other), "two\n");
    std::filesystem::create_directory(later.parent_path());
    // The path is the same as in the failed call; the library tries again because it holds no open
    // descriptor.
    QuillogTrace("found");
    EXPECT_EQ(Content(later), "found\n");
}

TEST_F(QuillogTest, ThreadsNeverMixTheirLines) {
    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // The leading "\n" is stripped, so the stored line equals LineOf(t, i).
            for (int i = 0; i < kLines; ++i) QuillogTrace(("\n" + LineOf(t, i)).c_str());
        });
    for (auto& t : threads) t.join();
    ExpectWholeLines(Lines(), kThreads, kLines);
}

TEST_F(QuillogTest, ProcessesNeverMixTheirLines) {
    constexpr int kProcesses = 4, kLines = 300;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Nothing was traced since the fixture set the variable, so each child opens the file for
        // itself and relies on append mode to write at the current end.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < kLines; ++i) QuillogTrace(LineOf(p, i).c_str());
            // Without this the child would carry on with the loop, fork children of its own and
            // run the parent's checks. _exit also skips the exit handlers inherited from the
            // parent.
            _exit(0);
        }
        children.push_back(child);
    }
    // All children must have ended before the file is read, or lines could still be missing.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExpectWholeLines(Lines(), kProcesses, kLines);
}

TEST_F(QuillogTest, LoadedByNameTheTraceFunctionIsOrdinalThree) {
    SharedLibrary library;
    ASSERT_EQ(library.Load("QUILLOG.dll"), LibraryStatus::Success) << library.LastError();
    using TraceFunction = void (*)(const char*);
    const auto byOrdinal = library.FunctionByOrdinal<TraceFunction>(3);
    ASSERT_NE(byOrdinal, nullptr) << library.LastError();
    EXPECT_EQ(byOrdinal, library.FunctionNamed<TraceFunction>("QuillogTrace"));
    // Equal addresses mean that the load gave the copy this test already calls, so both share one
    // open trace file and the teardown closes it.
    EXPECT_EQ(byOrdinal, &QuillogTrace);
    byOrdinal("\nby ordinal");
    EXPECT_EQ(Content(traceFile_), "by ordinal\n");
}
