#pragma once
// The ODBC connection string of a database connection. Every value is escaped as ODBC
// requires: one that holds a character with meaning in the string ({ } ; = and the others of
// the ODBC list) or blanks at its ends is enclosed in braces with each '}' doubled. Some
// drivers split at ';' without regard to braces, so a value holding ';' is refused instead
// of being handed to them: it could add attributes of its own.

#include <optional>
#include <string>
#include <string_view>

namespace Zov::Database {

// The value as it goes into a connection string; nullopt when it cannot be passed safely.
std::optional<std::string> OdbcAttributeValue(std::string_view value);

// "DRIVER=…;DBQ=…;Database=…;UID=…;PWD=…;": the database path under both keys, the one file
// drivers know it by (DBQ) and the one SQLite drivers do. nullopt when a value is refused.
// The caller wipes the result after use (it holds the password).
std::optional<std::string> BuildConnectionString(std::string_view driver, std::string_view databasePath,
                                                 std::string_view userName, std::string_view password);

// The ODBC driver: the setting ZOV_DB_ODBC_DRIVER (a driver name of the driver manager's list
// or the path of a driver library), else the SQLite ODBC driver.
std::string OdbcDriver();

}  // namespace Zov::Database
