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

bool IsHelp(std::string_view arg) {
    using Zov::Platform::EqualsNoCase;
    if (EqualsNoCase(arg, std::string_view("--help"))) return true;
    const std::string_view name = arg.substr(1);
    return EqualsNoCase(name, std::string_view("h")) || name == "?" || EqualsNoCase(name, std::string_view("help"));
}

// The option an unknown one was probably meant to be: the same name behind extra signs.
std::string Meant(std::string_view name) {
    using Zov::Platform::EqualsNoCase;
    while (!name.empty() && (name[0] == '-' || name[0] == '/')) name.remove_prefix(1);
    for (const char* known : {"baseport", "customer", "idletime", "version", "check"})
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
        if (IsHelp(arg)) {
            options.help = true;
            continue;
        }
        const std::string_view name = std::string_view(arg).substr(1);
        if (EqualsNoCase(name, std::string_view("check"))) {
            options.check = true;  // takes no value
            continue;
        }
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

const char* LauncherUsage() {
    return "usage: ZovDataCollectionLauncher [-baseport <port>] [-customer <n>] [-idletime <s>] [-version <text>]\n"
           "Serves the runtime to TCP clients on six ports from the base port (control, error, trace, data,\n"
           "status, ping) until SIGINT or SIGTERM, or until its idle time passes without a control session.\n"
           "  -baseport <port>  first of the six ports, 1 to 65530 (default 40000); ports from 32768 up\n"
           "                    may be held by other programs' outgoing connections\n"
           "  -customer <n>     customer number the status port reports, -2147483648 to 2147483647\n"
           "                    (default -1)\n"
           "  -idletime <s>     seconds after the last control session ends until the program ends; 0:\n"
           "                    at once when no client is connected; below 0: never (default -1)\n"
           "  -version <text>   version the status port reports (default: the registry value kvtversion\n"
           "                    of SOFTWARE\\JavaSoft\\Prefs\\Brennack\\kvt, else none)\n"
           "  -check            start nothing and end at once: 0 when a start would go ahead (its ports\n"
           "                    are free now), else the start's refusal and exit code\n"
           "  -h, --help, -?    this text\n"
           "Options ignore case and may start with / instead of -. A value that is not a number is read\n"
           "as 0 (as far as it is one: 12x is 12); a -customer or -idletime beyond its range as the\n"
           "range's end (-idletime at most 2147483647 ms). Each such value is named on stderr.\n"
           "Settings: the ODX and project folders are the registry values ODXDirectory and\n"
           "ProjectDirectory of SOFTWARE\\Brennack\\ZovDataCollection, else ZOV_ODX_DIRECTORY and\n"
           "ZOV_PROJECT_DIRECTORY; ZOV_REGISTRY (the registry's folder), ZOV_LISTEN_ADDRESS (default\n"
           "127.0.0.1), ZOV_CANDRV_DOMAIN (the virtual CAN bus). The error log KVTDcErr.log goes to the\n"
           "current folder and starts empty at every start; a start that fails only adds its reason.\n";
}
