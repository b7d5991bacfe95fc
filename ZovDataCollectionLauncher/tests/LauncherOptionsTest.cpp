#include "LauncherOptions.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::vector<std::string> args;
    unsigned int basePort;
    int customer;
    int idleTimeMs;
    std::u16string version;
};

TEST(LauncherOptions, ReadsTheCommandLine) {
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
        EXPECT_EQ(options.versionGiven, !c.version.empty()) << line;
        EXPECT_EQ(options.error, "") << line;
    }
}

// An idle time that is not a whole number would be 0 and end the launcher at once: refused.
TEST(LauncherOptions, RefusesAnIdleTimeThatIsNotANumber) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"-idletime", "abc"}, "-idletime needs a number of seconds, not \"abc\""},
        {{"-IdleTime", "30s"}, "-idletime needs a number of seconds, not \"30s\""},
        {{"-idletime", ""}, "-idletime needs a number of seconds, not \"\""},
        {{"-idletime", "-"}, "-idletime needs a number of seconds, not \"-\""},
        {{"-baseport", "41000", "-idletime"}, "-idletime needs a number of seconds"},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseLauncherOptions(c.args).error, c.error) << c.args[1];
    EXPECT_EQ(ParseLauncherOptions({"-idletime", "+5"}).idleTimeMs, 5000);
}

}  // namespace
