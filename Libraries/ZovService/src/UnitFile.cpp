#include <Zov/Service/ServiceMain.h>

#include <cctype>
#include <cstdlib>

namespace Zov::Service {
namespace {

// ExecStart takes a quoted word; '%' starts a unit specifier and '$' a variable, so both are
// doubled, and the quote and backslash are escaped.
std::string QuoteForExecStart(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%' || c == '$') out += c;
        out += c;
    }
    return out + "\"";
}

// Unit descriptions are single lines; specifiers are doubled as in ExecStart.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\r') c = ' ';
        if (c == '%') out += c;
        out += c;
    }
    return out;
}

// One Environment= assignment: quoted, with C escapes for the quote, the backslash and line
// breaks, and specifiers doubled. Values are taken literally (no variable expansion there).
std::string EnvironmentLine(const std::string& name, const std::string& value) {
    std::string out = "Environment=\"";
    for (char c : name + "=" + value) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '%') out += c;
        out += c;
    }
    return out + "\"\n";
}

}  // namespace

std::string DefaultUnitFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) return std::string(config) + "/systemd/user";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/systemd/user";
    return {};
}

std::string UnitFileName(const std::string& serviceName) {
    std::string name;
    for (unsigned char c : serviceName) {
        if (std::isalnum(c))
            name += char(std::tolower(c));
        else if (!name.empty() && name.back() != '-')
            name += '-';
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    if (name.empty()) name = "service";
    return name + ".service";
}

std::string UnitFileText(const std::string& serviceName, const std::string& programPath,
                         const std::vector<std::pair<std::string, std::string>>& environment) {
    std::string settings;
    for (const auto& [name, value] : environment) settings += EnvironmentLine(name, value);
    return "[Unit]\n"
           "Description=" + OneLine(serviceName) + "\n"
           "After=network.target\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" + QuoteForExecStart(programPath) + "\n" + settings +
           "Restart=on-failure\n"
           "\n"
           "[Install]\n"
           "WantedBy=default.target\n";
}

}  // namespace Zov::Service
