/*
 * Tests the error log on real files: the form of a line, what a start does to an existing file,
 * and what a write does when the file was emptied, renamed or removed since the last one. Most
 * tests build their own log in the fixture's temporary folder, write through fn_WriteLine and read
 * the file back from disk. Two behaviours run through them: a write goes to the file that has the
 * log's name at that moment, and trouble with the file is not thrown at the writer. The last tests
 * do the same with several threads.
 */
#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>

#include "Support/LogLines.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Converts calendar values to what std::tm expects: years since 1900 and months from 0, so May
// 2010 becomes 110 and 4. Fields not set here stay zero.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

class ZovKVTLogTest : public ::testing::Test {
protected:
    // With an empty folder path LogFile would be a relative name, and the tests would work on the
    // log in the current folder.
    void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()); }
    fs::path LogFile() const { return m_folder.Path() / "KVTDcErr.log"; }
    // Checks the stamp of each line and cuts it off, so that tests can compare whole files without
    // knowing the time.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& line : KVTTest::ReadLines(LogFile())) {
            EXPECT_TRUE(KVTTest::HasStamp(line)) << line;
            texts.push_back(KVTTest::TextOf(line));
        }
        return texts;
    }

    // GoogleTest builds a new fixture for each test, so each gets its own folder. It outlives the
    // logs that are local to a test body.
    Zov::TestSupport::TempFolder m_folder;
};

// Single digits are padded with a zero, midnight is hour 00, and the space after the bracket
// belongs to the stamp.
TEST(ZovKVTLogStamp, DateAndTwentyFourHourTime) {
    EXPECT_EQ(CZovKVTLog::FormatStamp(LocalTime(2010, 5, 17, 14, 3, 22)), "[2010-05-17 14:03:22] ");
    EXPECT_EQ(CZovKVTLog::FormatStamp(LocalTime(2026, 1, 2, 0, 4, 5)), "[2026-01-02 00:04:05] ");
    EXPECT_EQ(CZovKVTLog::FormatStamp(LocalTime(1999, 12, 31, 23, 59, 59)), "[1999-12-31 23:59:59] ");
}

TEST_F(ZovKVTLogTest, LineIsStampedTextWithLineEnd) {
    CZovKVTLog log(m_folder.Path());
    ASSERT_TRUE(log.IsLogging());
    EXPECT_EQ(log.Path(), LogFile());

    // Taken before and after the writes, as the second may change between them; any second in this
    // span is accepted below.
    std::time_t before = std::time(nullptr);
    EXPECT_EQ(log.fn_WriteLine(u"Removing application 1A2B, ping timeout."), 1);
    EXPECT_EQ(log.fn_WriteLine(u""), 1);
    std::time_t after = std::time(nullptr);

    std::string content = Zov::TestSupport::ReadFile(LogFile());
    auto lines = KVTTest::ReadLines(LogFile());
    ASSERT_EQ(lines.size(), 2u) << content;
    // ReadLines gives the lines without their ends, so two lines account for 2 * 2 = 4 more bytes.
    EXPECT_EQ(content.size(), lines[0].size() + lines[1].size() + 4) << "each line ends in CR LF";
    ASSERT_TRUE(KVTTest::HasStamp(lines[0]) && KVTTest::HasStamp(lines[1])) << content;
    EXPECT_EQ(KVTTest::TextOf(lines[0]), "Removing application 1A2B, ping timeout.");
    EXPECT_EQ(KVTTest::TextOf(lines[1]), "");
    // The stamp is the local time of the write.
    std::set<std::string> possible;
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        possible.insert(CZovKVTLog::FormatStamp(local));
    }
    EXPECT_TRUE(possible.count(KVTTest::StampOf(lines[0]))) << lines[0];
    EXPECT_TRUE(possible.count(KVTTest::StampOf(lines[1]))) << lines[1];
}

TEST_F(ZovKVTLogTest, EachStartBeginsWithAnEmptyFile) {
    {
        // The block closes the stream, which puts its text on disk before the log opens the file.
        std::ofstream old(LogFile());
        old << "lines of an earlier run\n";
    }
    {
        CZovKVTLog log(m_folder.Path());
        ASSERT_TRUE(log.IsLogging());
        // The file is emptied by the constructor already, not by the first write.
        EXPECT_EQ(Zov::TestSupport::ReadFile(LogFile()), "");
        log.fn_WriteLine(u"first run");
    }
    EXPECT_EQ(Texts(), std::vector<std::string>{"first run"});
    {
        CZovKVTLog log(m_folder.Path());
        EXPECT_EQ(Zov::TestSupport::ReadFile(LogFile()), "");
        log.fn_WriteLine(u"second run");
    }
    EXPECT_EQ(Texts(), std::vector<std::string>{"second run"});
}

// A second start in the same folder empties the file the first one still writes: its next
// line follows what is there, with no gap of zero bytes before it.
TEST_F(ZovKVTLogTest, AnotherStartEmptyingTheFileLeavesNoGap) {
    CZovKVTLog first(m_folder.Path());
    first.fn_WriteLine(u"first start, line one");
    first.fn_WriteLine(u"first start, line two");
    CZovKVTLog second(m_folder.Path());
    second.fn_WriteLine(u"second start");
    first.fn_WriteLine(u"first start, line three");
    // A writer that kept its own position would write behind the two lines that are gone, and the
    // file system would fill the space before it with zero bytes. Writing at the current end
    // avoids that.
    EXPECT_EQ(Zov::TestSupport::ReadFile(LogFile()).find('\0'), std::string::npos);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"second start", "first start, line three"}));
}

// A log that keeps what is there (a runtime that did not start, in the folder of one that did)
// adds its line to the running one's lines, also when it has to open the file anew.
TEST_F(ZovKVTLogTest, AKeptLogAddsToTheFileAsItIs) {
    CZovKVTLog running(m_folder.Path());
    running.fn_WriteLine(u"running, line one");
    {
        CZovKVTLog kept(m_folder.Path(), CZovKVTLog::Existing::Kept);
        ASSERT_TRUE(kept.IsLogging());
        EXPECT_EQ(kept.fn_WriteLine(u"not started"), 1);
        running.fn_WriteLine(u"running, line two");
        // Replaced meanwhile: the new file is not emptied either.
        fs::rename(LogFile(), m_folder.Path() / "saved.log");
        // This write finds the name gone and creates the new file; the kept log then has to add to
        // it, not start it again.
        running.fn_WriteLine(u"running, new file");
        EXPECT_EQ(kept.fn_WriteLine(u"not started, new file"), 1);
    }
    // The renamed file keeps the three lines written before the rename, two of the running log and
    // one of the kept one.
    EXPECT_EQ(KVTTest::ReadLines(m_folder.Path() / "saved.log").size(), 3u);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"running, new file", "not started, new file"}));
}

TEST_F(ZovKVTLogTest, DefaultFolderIsTheCurrentFolder) {
    // The test program runs in a temporary current folder of its own.
    CZovKVTLog log;
    EXPECT_EQ(log.Path(), fs::current_path() / "KVTDcErr.log");
    EXPECT_TRUE(log.IsLogging());
    EXPECT_EQ(CZovKVTLog::Instance().Path().filename(), "KVTDcErr.log");
}

TEST_F(ZovKVTLogTest, UnopenableFileLeavesLoggingOffWithoutTellingWriters) {
    // The folders are not created for the log. Construction does not throw; a writer only sees the
    // return value 0.
    CZovKVTLog log(m_folder.Path() / "no" / "such" / "folder");
    EXPECT_FALSE(log.IsLogging());
    EXPECT_EQ(log.fn_WriteLine(u"lost"), 0);
    EXPECT_FALSE(fs::exists(m_folder.Path() / "no"));
}

TEST_F(ZovKVTLogTest, RemovedFileIsCreatedAnewForTheLine) {
    CZovKVTLog log(m_folder.Path());
    log.fn_WriteLine(u"before");
    ASSERT_TRUE(fs::remove(LogFile()));

    // On POSIX systems a removed file can still be written through an open handle, and the line
    // would vanish with it. The write has to notice that the name is gone.
    EXPECT_EQ(log.fn_WriteLine(u"after removal"), 1);
    EXPECT_TRUE(log.IsLogging());
    EXPECT_EQ(Texts(), std::vector<std::string>{"after removal"});
    // The second write must add to the recreated file and not create it once more.
    log.fn_WriteLine(u"next");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"after removal", "next"}));
}

TEST_F(ZovKVTLogTest, FileMovedAwayIsNotWrittenBehindTheNewName) {
    CZovKVTLog log(m_folder.Path());
    log.fn_WriteLine(u"kept");
    fs::rename(LogFile(), m_folder.Path() / "saved.log");

    // An open handle follows a renamed file, so without a check of the name this line would end up
    // in saved.log.
    log.fn_WriteLine(u"new file");
    EXPECT_EQ(Texts(), std::vector<std::string>{"new file"});
    EXPECT_EQ(KVTTest::ReadLines(m_folder.Path() / "saved.log").size(), 1u);
}

TEST_F(ZovKVTLogTest, FailedReopenTurnsLoggingOff) {
    fs::path folder = m_folder.Path() / "sub";
    fs::create_directory(folder);
    CZovKVTLog log(folder);
    ASSERT_TRUE(log.IsLogging());
    fs::remove_all(folder);

    // The write that discovers the loss still returns 1 although its line is nowhere; 0 comes only
    // once logging is off. The result therefore does not tell whether a line reached the disk.
    EXPECT_EQ(log.fn_WriteLine(u"cannot land"), 1);
    EXPECT_FALSE(log.IsLogging());
    EXPECT_EQ(log.fn_WriteLine(u"ignored"), 0);
    EXPECT_FALSE(fs::exists(folder));
}

// A device that refuses every write: the line is tried twice, then given up, quietly.
TEST_F(ZovKVTLogTest, WriteErrorsAreSwallowed) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The log's file name is fixed, so a link with that name leads it to the device, where each
    // write fails for lack of space.
    fs::create_symlink("/dev/full", LogFile());
    CZovKVTLog log(m_folder.Path());
    ASSERT_TRUE(log.IsLogging());
    EXPECT_EQ(log.fn_WriteLine(u"disk full"), 1);
    // Unlike a failed reopen, a failed write leaves logging on, so later lines are tried again.
    EXPECT_TRUE(log.IsLogging());
}

TEST_F(ZovKVTLogTest, ManyWritersKeepEveryLineWhole) {
    CZovKVTLog log(m_folder.Path());
    constexpr int kThreads = 8;
    constexpr int kLines = 250;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // The thread's number is captured by value because the loop changes it; the log can be
        // captured by reference since the threads are joined before it goes away.
        writers.emplace_back([&log, t] {
            for (int i = 0; i < kLines; ++i) {
                std::u16string text = u"writer " + std::u16string(1, char16_t(u'A' + t)) + u" line ";
                for (char c : std::to_string(i)) text += char16_t(c);
                // The long tail makes a cut or interleaved line differ from what is expected.
                text += u" " + std::u16string(40, u'x');
                log.fn_WriteLine(text);
            }
        });
    }
    for (auto& w : writers) w.join();

    auto texts = Texts();
    ASSERT_EQ(texts.size(), size_t(kThreads * kLines));
    // 8 * 250 = 2000 lines, each different, so an equal size of the set rules out a repeated line,
    // and the loop below a missing one.
    std::set<std::string> unique(texts.begin(), texts.end());
    EXPECT_EQ(unique.size(), texts.size());
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
            EXPECT_TRUE(unique.count("writer " + std::string(1, char('A' + t)) + " line " + std::to_string(i) + " " +
                                     std::string(40, 'x')));
}

// Writers racing with the file being removed: nothing crashes, every write answers, and the
// file that is left holds only whole lines.
TEST_F(ZovKVTLogTest, WritersSurviveRemovalsMeanwhile) {
    CZovKVTLog log(m_folder.Path());
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&log] {
            for (int i = 0; i < 200; ++i) EXPECT_EQ(log.fn_WriteLine(u"racing line"), 1);
        });
    }
    for (int i = 0; i < 50; ++i) {
        std::error_code ec;
        // The overload with an error code does not throw. An exception here would destroy threads
        // that are still joinable, which ends the program.
        fs::remove(LogFile(), ec);
        std::this_thread::yield();
    }
    for (auto& w : writers) w.join();
    // The last removal may have come after the last write of the threads; this line makes sure
    // there is a file to read. How many lines it holds is left open.
    log.fn_WriteLine(u"racing line");
    EXPECT_TRUE(log.IsLogging());
    for (const auto& text : Texts()) EXPECT_EQ(text, "racing line");
}

}  // namespace
