#include "LauncherOptions.h"

#include <Zov/Platform/Text.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// A decimal integer; text that is not one gives 0, out-of-range values are clamped.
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

int ToInt(const std::string& text) {
    const long long value = ToNumber(text);
    return int(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

}  // namespace

LauncherOptions ParseLauncherOptions(const std::vector<std::string>& args) {
    using Zov::Platform::EqualsNoCase;
    LauncherOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
        const std::string_view name = std::string_view(arg).substr(1);
        const bool hasValue = i + 1 < args.size();
        const std::string value = hasValue ? args[i + 1] : std::string();
        if (EqualsNoCase(name, std::string_view("baseport"))) {
            const long long port = ToNumber(value);
            options.basePort = port < 0 || port > 0xFFFF ? 0 : unsigned(port);
        } else if (EqualsNoCase(name, std::string_view("customer"))) {
            options.customer = ToInt(value);
        } else if (EqualsNoCase(name, std::string_view("idletime"))) {
            if (!hasValue || !IsWholeNumber(value)) {
                options.error = hasValue ? "-idletime needs a number of seconds, not \"" + value + "\""
                                         : "-idletime needs a number of seconds";
                if (hasValue) ++i;
                continue;
            }
            const int seconds = ToInt(value);
            // Seconds into ms; 0 and negative values stay as they are.
            options.idleTimeMs = seconds > 0 ? (seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000) : seconds;
        } else if (EqualsNoCase(name, std::string_view("version"))) {
            options.version = Zov::Platform::Utf8ToUtf16(value);
            options.versionGiven = !options.version.empty();
        } else {
            continue;
        }
        if (hasValue) ++i;
    }
    return options;
}
