#pragma once
// One database connection through the ODBC driver manager. Texts travel to and from the
// driver as UTF-8 (8-bit calls, so that drivers without wide entry points receive them
// unchanged); the caller converts from and to UTF-16.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Zov::Database {

class OdbcDatabase {
public:
    ~OdbcDatabase();
    OdbcDatabase(const OdbcDatabase&) = delete;
    OdbcDatabase& operator=(const OdbcDatabase&) = delete;

    // Connects without prompting; null with the driver's message in `error` on failure.
    static std::unique_ptr<OdbcDatabase> Open(const std::string& connectionString, unsigned loginTimeoutSeconds,
                                              unsigned queryTimeoutSeconds, std::string& error);

    // A column value: nullopt for NULL.
    using Value = std::optional<std::string>;
    // Called once per value, row by row, column by column; false stops the walk.
    using ValueSink = std::function<bool(const Value&)>;
    // Called once per name; false stops the walk.
    using NameSink = std::function<bool(const std::string&)>;

    // Each returns false with the driver's message in `error` when the database refused.
    bool Execute(std::string_view sql, std::string& error);
    // `executed` is called once the database has accepted the statement, before the first value.
    bool Query(std::string_view sql, const std::function<void()>& executed, const ValueSink& sink, std::string& error);
    bool Tables(const NameSink& sink, std::string& error);
    bool Columns(std::string_view table, const NameSink& sink, std::string& error);

private:
    OdbcDatabase() = default;
    struct Handles;
    std::unique_ptr<Handles> handles_;
    unsigned queryTimeoutSeconds_ = 0;
};

// The statement whose result describes the columns of `table`: the text, blanks trimmed, as
// the source of a query that reads no row. The text is the caller's SQL like that of a query
// (a name the caller quotes where it needs quoting, or any other source).
std::string ColumnProbe(std::string_view table);

}  // namespace Zov::Database
