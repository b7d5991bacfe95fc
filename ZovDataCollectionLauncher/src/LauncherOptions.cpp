#include "LauncherOptions.h"

#include <Zov/Platform/Text.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// A decimal integer read from the start of the text; text that does not begin with one gives 0.
long long ToNumber(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return 0;
    return value;
}

// A whole decimal number with an optional sign and nothing else.
bool IsWholeNumber(const std::string& text) {
    size_t i = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The nearest int (a number beyond the range is read as its end).
int ToInt(long long value) { return int(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value); }

// The option an unknown one was probably meant to be: the same name behind extra signs.
std::string Meant(std::string_view name) {
    using Zov::Platform::EqualsNoCase;
    while (!name.empty() && (name[0] == '-' || name[0] == '/')) name.remove_prefix(1);
    for (const char* known : {"baseport", "customer", "idletime", "version"})
        if (EqualsNoCase(name, std::string_view(known))) return std::string(" (did you mean -") + known + "?)";
    return {};
}

// Names a value read otherwise than written, a value that is not a whole number or one beyond
// the option's range (`inRange` false), and says what it is read as.
void CheckNumber(LauncherOptions& options, const char* option, bool hasValue, const std::string& value,
                 bool inRange, const std::string& readAs) {
    const bool whole = hasValue && IsWholeNumber(value);
    if (whole && inRange) return;
    options.warnings.push_back(std::string(option) +
                               (!hasValue ? std::string(" has no value")
                                          : " \"" + value + (whole ? "\" is out of range" : "\" is not a number")) +
                               ": read as " + readAs);
}

}  // namespace

LauncherOptions ParseLauncherOptions(const std::vector<std::string>& args) {
    using Zov::Platform::EqualsNoCase;
    LauncherOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) {
            options.warnings.push_back("argument \"" + arg + "\" is ignored");
            continue;
        }
        const std::string_view name = std::string_view(arg).substr(1);
        const bool hasValue = i + 1 < args.size();
        const std::string value = hasValue ? args[i + 1] : std::string();
        if (EqualsNoCase(name, std::string_view("baseport"))) {
            const long long port = ToNumber(value);
            // A port beyond the range is refused as port 0 (RunLauncher says so).
            options.basePort = port < 0 || port > 0xFFFF ? 0 : unsigned(port);
            CheckNumber(options, "-baseport", hasValue, value, true, std::to_string(options.basePort));
        } else if (EqualsNoCase(name, std::string_view("customer"))) {
            const long long number = ToNumber(value);
            options.customer = ToInt(number);
            CheckNumber(options, "-customer", hasValue, value, number == options.customer,
                        std::to_string(options.customer));
        } else if (EqualsNoCase(name, std::string_view("idletime"))) {
            const long long number = ToNumber(value);
            const int seconds = ToInt(number);
            // Seconds into ms; 0 and negative values stay as they are.
            const bool beyondMs = seconds > INT_MAX / 1000;
            options.idleTimeMs = seconds > 0 ? (beyondMs ? INT_MAX : seconds * 1000) : seconds;
            CheckNumber(options, "-idletime", hasValue, value, number == seconds && !beyondMs,
                        beyondMs ? std::to_string(options.idleTimeMs) + " ms" : std::to_string(seconds));
        } else if (EqualsNoCase(name, std::string_view("version"))) {
            options.version = Zov::Platform::Utf8ToUtf16(value);
            options.versionGiven = !options.version.empty();
            if (!hasValue) options.warnings.push_back("-version has no value: the installed version is reported");
        } else {
            options.warnings.push_back("unknown option \"" + arg + "\" is ignored" + Meant(name));
            continue;
        }
        if (hasValue) ++i;
    }
    return options;
}
