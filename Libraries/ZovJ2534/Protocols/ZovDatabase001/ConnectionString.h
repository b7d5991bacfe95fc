#pragma once
// The ODBC connection string of a database connection, with every value written the way the
// chosen driver reads it:
// - ODBC's own rule (most drivers, and the driver manager for DRIVER itself): a value that
//   holds a character with meaning in the string ({ } ; = and the others of the ODBC list) or
//   blanks at its ends is enclosed in braces with each '}' doubled;
// - the SQLite ODBC drivers take a value verbatim up to the next ';' and know no braces, so
//   their values go in unchanged (a path "/d/a{1}.db" stays that path).
// Drivers and the driver manager split at ';' without regard to braces, so a value holding ';'
// is refused instead of being handed on: it could add attributes of its own.

#include <optional>
#include <string>
#include <string_view>

namespace Zov::Database {

enum class OdbcQuoting { Braces, Verbatim };

// How `driver` (a name of the driver manager's list or a driver library's path) reads values.
OdbcQuoting QuotingOf(std::string_view driver);

// The value as it goes into a connection string; nullopt when it cannot be passed safely.
std::optional<std::string> OdbcAttributeValue(std::string_view value, OdbcQuoting quoting = OdbcQuoting::Braces);

// "DRIVER=…;DBQ=…;Database=…;UID=…;PWD=…;": the database path under both keys, the one file
// drivers know it by (DBQ) and the one SQLite drivers do; for the SQLite drivers "NoCreat=1;"
// after it, so that a missing database fails the connect. nullopt when a value is refused.
// The caller wipes the result after use (it holds the password).
std::optional<std::string> BuildConnectionString(std::string_view driver, std::string_view databasePath,
                                                 std::string_view userName, std::string_view password);

// The ODBC driver: the setting ZOV_DB_ODBC_DRIVER (a driver name of the driver manager's list
// or the path of a driver library), else the SQLite ODBC driver.
std::string OdbcDriver();

}  // namespace Zov::Database
