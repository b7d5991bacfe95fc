// Splitting a command line into the argument vector, and the command line of a channel setup.

#include "CommandLine.h"

#include <Zov/Platform/Text.h>

#include <gtest/gtest.h>

namespace {

using namespace Zov::File1;
using Words = std::vector<std::u16string>;

// Each pair of backslashes before a quote becomes one backslash, and an odd one left over makes
// the quote a plain character: a\\"b c" gives a\b c, while a\\\"b gives a\"b. Backslashes with no
// quote behind them stay as written, and a doubled quote inside quotes stands for one quote.
TEST(CommandLineTest, SplitsByThePlatformRules) {
    const struct {
        const char16_t* line;
        Words words;
    } cases[] = {
        {u"", {}},
        {u"   ", {}},
        {u"prog a b", {u"prog", u"a", u"b"}},
        {u"  prog \t x  ", {u"prog", u"x"}},
        {u"\"C:\\Program Files\\x.exe\" -v", {u"C:\\Program Files\\x.exe", u"-v"}},
        {u"pr\"o g\"x y", {u"pro gx", u"y"}},
        {u"\"dir\\\\\" a", {u"dir\\\\", u"a"}},  // backslashes in the program name are plain
        {u"prog \"a b\" c", {u"prog", u"a b", u"c"}},
        {u"prog a\\\"b", {u"prog", u"a\"b"}},
        {u"prog a\\\\\"b c\"", {u"prog", u"a\\b c"}},
        {u"prog a\\\\\\\"b", {u"prog", u"a\\\"b"}},
        {u"prog a\\\\b \\\\server\\share", {u"prog", u"a\\\\b", u"\\\\server\\share"}},
        {u"prog \"a\"\"b\"", {u"prog", u"a\"b"}},
        {u"prog \"\" x", {u"prog", u"", u"x"}},
        {u"prog \"open end", {u"prog", u"open end"}},
        {u"prog trailing\\", {u"prog", u"trailing\\"}},
        {u"prog Grüße ✓", {u"prog", u"Grüße", u"✓"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << Zov::Platform::Utf16ToUtf8(c.line);
}

// The steps share one setup, so their order matters: arguments without a program path give an
// empty line, and the path is quoted because it may hold a space. Cleared arguments leave no
// trailing space, and a command line in the request replaces the setup's path and arguments
// together.
TEST(CommandLineTest, CommandLineOfTheRequestOrOfTheSetup) {
    ChannelSetup setup;
    EXPECT_EQ(ProgramCommandLine(u"", setup), u"");
    setup.arguments = u"-x";
    EXPECT_EQ(ProgramCommandLine(u"", setup), u"");
    setup.programPath = u"/opt/my tool";
    EXPECT_EQ(ProgramCommandLine(u"", setup), u"\"/opt/my tool\" -x");
    setup.arguments.clear();
    EXPECT_EQ(ProgramCommandLine(u"", setup), u"\"/opt/my tool\"");
    EXPECT_EQ(ProgramCommandLine(u"other a", setup), u"other a");
}

}  // namespace
