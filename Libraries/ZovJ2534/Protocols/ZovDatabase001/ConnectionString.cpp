#include "ConnectionString.h"

#include "ConnectionRecord.h"

#include "Zov/Platform/Text.h"

#include <cstdlib>

namespace Zov::Database {
namespace {

constexpr std::string_view kSpecial = "[]{}(),;?*=!@";
constexpr const char* kDefaultDriver = "SQLite3";

bool NeedsBraces(std::string_view value) {
    if (value.empty()) return false;
    if (value.front() == ' ' || value.back() == ' ') return true;
    return value.find_first_of(kSpecial) != std::string_view::npos;
}

}  // namespace

OdbcQuoting QuotingOf(std::string_view driver) {
    // "SQLite3", "{SQLite}", ".../libsqlite3odbc.so": the drivers of the SQLite ODBC package.
    return Zov::Platform::ToLowerAscii(driver).find("sqlite") != std::string::npos ? OdbcQuoting::Verbatim
                                                                                   : OdbcQuoting::Braces;
}

std::optional<std::string> OdbcAttributeValue(std::string_view value, OdbcQuoting quoting) {
    if (value.find(';') != std::string_view::npos || value.find('\0') != std::string_view::npos) return std::nullopt;
    if (quoting == OdbcQuoting::Verbatim || !NeedsBraces(value)) return std::string(value);
    std::string out = "{";
    for (char c : value) {
        out.push_back(c);
        if (c == '}') out.push_back('}');
    }
    out.push_back('}');
    return out;
}

std::optional<std::string> BuildConnectionString(std::string_view driver, std::string_view databasePath,
                                                 std::string_view userName, std::string_view password) {
    // DRIVER is read by the driver manager, which knows braces; the rest by the driver.
    const OdbcQuoting quoting = QuotingOf(driver);
    auto d = OdbcAttributeValue(driver);
    auto path = OdbcAttributeValue(databasePath, quoting);
    auto user = OdbcAttributeValue(userName, quoting);
    auto pwd = OdbcAttributeValue(password, quoting);
    std::optional<std::string> result;
    if (d && path && user && pwd) {
        // Built in place, so that no temporary copy of the password is left behind.
        // The SQLite drivers make a database that is not there unless told not to; a missing
        // database is an error, as with a file driver.
        const std::string_view noCreate = quoting == OdbcQuoting::Verbatim ? "NoCreat=1;" : "";
        result.emplace();
        result->reserve(80 + d->size() + 2 * path->size() + user->size() + pwd->size());
        for (std::string_view part : {std::string_view("DRIVER="), std::string_view(*d), std::string_view(";DBQ="),
                                      std::string_view(*path), std::string_view(";Database="), std::string_view(*path),
                                      std::string_view(";UID="), std::string_view(*user), std::string_view(";PWD="),
                                      std::string_view(*pwd), std::string_view(";"), noCreate})
            result->append(part);
    }
    if (pwd) WipeText(*pwd);
    return result;
}

std::string OdbcDriver() {
    const char* setting = std::getenv("ZOV_DB_ODBC_DRIVER");
    return setting && *setting ? std::string(setting) : std::string(kDefaultDriver);
}

}  // namespace Zov::Database
