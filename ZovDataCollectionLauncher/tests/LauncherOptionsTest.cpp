/*
 * Feeds argument lists straight to ParseLauncherOptions and compares the returned LauncherOptions
 * with expected values, without starting a launcher. Three tests walk a table of command lines;
 * the last one puts different unknown switches in front of a fixed valid line. Each pass parses
 * afresh, so no case depends on an earlier one. Values and warnings are checked separately,
 * because an argument that draws a warning can still yield a usable value.
 */
#include "LauncherOptions.h"

#include <gtest/gtest.h>

namespace {

// Rows fill these fields by position, so a field added or moved here shifts the meaning of every
// row.
struct Case {
    std::vector<std::string> args;
    unsigned int basePort;
    // -1 means the option was absent, while a value without digits gives 0: "x" expects 0.
    int customer;
    // The option counts seconds and the result milliseconds, so "2" expects 2000. Negative values
    // stay unscaled: "-5" expects -5.
    int idleTimeMs;
    std::u16string version;
};

TEST(LauncherOptions, ReadsTheCommandLine) {
    // Option names match in either case and after "-" or "/". A port beyond 65535 such as 70000
    // becomes 0, not the default 40000.
    const Case cases[] = {
        {{}, 40000, -1, -1, u""},
        {{"-baseport", "41000", "-customer", "12", "-idletime", "2", "-version", "3.1"}, 41000, 12, 2000, u"3.1"},
        {{"-IDLETIME", "30"}, 40000, -1, 30000, u""},
        {{"/BasePort", "123", "/Customer", "x"}, 123, 0, -1, u""},
        {{"-idletime", "0"}, 40000, -1, 0, u""},
        {{"-idletime", "-5"}, 40000, -1, -5, u""},
        {{"plain", "-unknown", "-baseport", "70000"}, 0, -1, -1, u""},
        {{"-version"}, 40000, -1, -1, u""},
    };
    for (const Case& c : cases) {
        const LauncherOptions options = ParseLauncherOptions(c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(options.basePort, c.basePort) << line;
        EXPECT_EQ(options.customer, c.customer) << line;
        EXPECT_EQ(options.idleTimeMs, c.idleTimeMs) << line;
        EXPECT_EQ(options.version, c.version) << line;
        // A bare "-version" at the end counts as not given, so the flag can be derived from the
        // expected text.
        EXPECT_EQ(options.versionGiven, !c.version.empty()) << line;
    }
}

// An idle time that is not a whole number is read as far as it is one (else as 0, which ends the
// launcher at once when no client is connected), one beyond what the program holds (2147483647 ms)
// as the nearest it holds, and each is named like any number read otherwise.
TEST(LauncherOptions, ReadsAnIdleTimeAsFarAsItIsANumberWithinItsRange) {
    // The upper bound applies after scaling: 2147483 s gives 2147483000 ms and fits, while 2147484
    // s would give 2147484000, 353 too many, and is held at 2147483647.
    const struct {
        std::vector<std::string> args;
        int idleTimeMs;
        // The whole list is compared, so an empty one demands silence. "99999999999s" is both
        // malformed and too large, yet expects a single warning.
        std::vector<std::string> warnings;
    } cases[] = {
        {{"-idletime", "abc"}, 0, {"-idletime \"abc\" is not a number: read as 0"}},
        {{"-IdleTime", "30s"}, 30000, {"-idletime \"30s\" is not a number: read as 30"}},
        {{"-idletime", ""}, 0, {"-idletime \"\" is not a number: read as 0"}},
        {{"-idletime", "-"}, 0, {"-idletime \"-\" is not a number: read as 0"}},
        {{"-idletime", "-3x"}, -3, {"-idletime \"-3x\" is not a number: read as -3"}},
        {{"-baseport", "41000", "-idletime"}, 0, {"-idletime has no value: read as 0"}},
        {{"-idletime", "+5"}, 5000, {}},
        {{"-idletime", "2147483"}, 2147483000, {}},
        {{"-idletime", "2147484"}, 2147483647, {"-idletime \"2147484\" is out of range: read as 2147483647 ms"}},
        {{"-idletime", "99999999999"}, 2147483647,
         {"-idletime \"99999999999\" is out of range: read as 2147483647 ms"}},
        {{"-idletime", "99999999999s"}, 2147483647,
         {"-idletime \"99999999999s\" is not a number: read as 2147483647 ms"}},
        {{"-idletime", "-99999999999"}, -2147483647 - 1,
         {"-idletime \"-99999999999\" is out of range: read as -2147483648"}},
    };
    for (const auto& c : cases) {
        const LauncherOptions options = ParseLauncherOptions(c.args);
        // Every row needs at least two arguments, since the second one labels a failure.
        EXPECT_EQ(options.idleTimeMs, c.idleTimeMs) << c.args[1];
        EXPECT_EQ(options.warnings, c.warnings) << c.args[1];
    }
}

// Each argument that is ignored or read otherwise than written is named; the reading stays.
TEST(LauncherOptions, NamesIgnoredArgumentsAndNumbersReadOtherwiseThanWritten) {
    // A misspelt option does not consume its value, so "41100" draws a second warning. A known
    // "-version" does consume the next argument, so the "-h" after it draws none.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> warnings;
        unsigned int basePort;
        // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int.
        int customer;
    } cases[] = {
        {{"--baseport", "41100"},
         {"unknown option \"--baseport\" is ignored (did you mean -baseport?)", "argument \"41100\" is ignored"},
         40000, -1},
        {{"-basport", "41100"}, {"unknown option \"-basport\" is ignored", "argument \"41100\" is ignored"}, 40000, -1},
        {{"-customer", "abc"}, {"-customer \"abc\" is not a number: read as 0"}, 40000, 0},
        {{"-customer", "12x"}, {"-customer \"12x\" is not a number: read as 12"}, 40000, 12},
        {{"/BASEPORT", "4x"}, {"-baseport \"4x\" is not a number: read as 4"}, 4, -1},
        {{"-baseport", "41100", "-customer"}, {"-customer has no value: read as 0"}, 41100, 0},
        {{"-version"}, {"-version has no value: the installed version is reported"}, 40000, -1},
        {{"-customer", "99999999999"}, {"-customer \"99999999999\" is out of range: read as 2147483647"}, 40000,
         2147483647},
        {{"-customer", "-2147483649"}, {"-customer \"-2147483649\" is out of range: read as -2147483648"}, 40000,
         -2147483647 - 1},
        {{"-customer", "99999999999999999999999"},
         {"-customer \"99999999999999999999999\" is out of range: read as 2147483647"}, 40000, 2147483647},
        {{"-customer", "-2147483648"}, {}, 40000, -2147483647 - 1},
        {{"-baseport", "41100", "-customer", "-7", "-version", "-h"}, {}, 41100, -7},
    };
    for (const auto& c : cases) {
        const LauncherOptions options = ParseLauncherOptions(c.args);
        // The label is the first argument here, as the "-version" row has no second.
        EXPECT_EQ(options.warnings, c.warnings) << c.args[0];
        EXPECT_EQ(options.basePort, c.basePort) << c.args[0];
        EXPECT_EQ(options.customer, c.customer) << c.args[0];
    }
}

// Help switches are options like any other that the launcher does not know: each is named in a
// warning, takes no value, and the launcher serves as the rest of the line says.
TEST(LauncherOptions, HelpSwitchesAreIgnoredLikeOtherUnknownOptions) {
    for (const char* help : {"--help", "-h", "-H", "-?", "/?", "/h", "-help", "--HELP", "-check"}) {
        // The switch stands first on purpose: had it swallowed "-baseport" as its value, the port
        // would stay 40000.
        const LauncherOptions options = ParseLauncherOptions({help, "-baseport", "41100", "-idletime", "3"});
        EXPECT_EQ(options.basePort, 41100u) << help;
        EXPECT_EQ(options.idleTimeMs, 3000) << help;
        // Exactly one warning is expected, quoting the switch as typed, with its case and prefix
        // kept.
        EXPECT_EQ(options.warnings, std::vector<std::string>{"unknown option \"" + std::string(help) + "\" is ignored"})
            << help;
    }
}

}  // namespace
