/*
 * Runs SQL and catalogue requests over one ODBC connection and passes the results to callbacks as
 * they are fetched. Open builds the environment, then the connection, and hands both to the object
 * it returns. Each request makes its own statement on that connection and frees it on return. A
 * failure comes back as false or a null pointer, with the text of ODBC's diagnostic records; a
 * sink that returns false ends a request early, which still counts as success.
 */
#include "OdbcDatabase.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace Zov::Database {
namespace {

// Reads the handle's records from number 1 until ODBC has no more. A message too long for the
// buffer arrives cut, with SQL_SUCCESS_WITH_INFO, and is kept. The next ODBC call on the same
// handle discards the records, so this must follow the failed call directly.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string text;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN r = SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length);
        if (!SQL_SUCCEEDED(r)) break;
        // "HY000 (14) [SQLite]connect failed": the state, the driver's native code (for
        // SQLite its result code, which says why the file did not open) and its message.
        if (!text.empty()) text += "; ";
        text += reinterpret_cast<const char*>(state);
        text += " (" + std::to_string(native) + ") ";
        text += reinterpret_cast<const char*>(message);
    }
    return text.empty() ? std::string("unknown database error") : text;
}

// ODBC takes non-const text. A view need not end in a zero, so the length has to be passed along
// with this pointer.
SQLCHAR* Sql(std::string_view text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.data())); }

// One statement handle, freed on every path.
class Statement {
public:
    explicit Statement(SQLHDBC dbc) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_))) stmt_ = SQL_NULL_HSTMT;
    }
    ~Statement() {
        if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT get() const { return stmt_; }
    bool Failed(SQLRETURN r, std::string& error) const {
        // SQL_NO_DATA is no error: an UPDATE or DELETE that touches no row may return it. The
        // error text is left alone unless the call failed.
        if (SQL_SUCCEEDED(r) || r == SQL_NO_DATA) return false;
        error = Diagnostics(SQL_HANDLE_STMT, stmt_);
        return true;
    }

private:
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

// The whole value of one column of the current row, however long.
bool ReadValue(const Statement& s, SQLUSMALLINT column, OdbcDatabase::Value& value, std::string& error) {
    std::string text;
    char chunk[4096];
    // Repeated SQLGetData calls on one column each bring the next part of its value.
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN r = SQLGetData(s.get(), column, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
        // The earlier calls already brought the whole value, so what was gathered stands.
        if (r == SQL_NO_DATA) break;
        if (s.Failed(r, error)) return false;
        if (indicator == SQL_NULL_DATA) {
            // NULL leaves the value unset, which keeps it apart from an empty string.
            value.reset();
            return true;
        }
        const size_t room = sizeof chunk - 1;
        // The last byte of the chunk is the terminating zero, and the indicator gives the length
        // still left before this call. For 10000 bytes it reads 10000, 5905 and 1810, so 4095,
        // 4095 and 1810 bytes are appended.
        const size_t got = (indicator == SQL_NO_TOTAL || size_t(indicator) > room) ? room : size_t(indicator);
        text.append(chunk, got);
        if (r == SQL_SUCCESS) break;  // SQL_SUCCESS_WITH_INFO: truncated, more follows
    }
    value = std::move(text);
    return true;
}

}  // namespace

// Owns the ODBC handles and releases them in the order ODBC demands: disconnect, free the
// connection, then free the environment.
struct OdbcDatabase::Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    ~Handles() {
        if (connected) SQLDisconnect(dbc);
        if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

OdbcDatabase::~OdbcDatabase() = default;

std::unique_ptr<OdbcDatabase> OdbcDatabase::Open(const std::string& connectionString, unsigned loginTimeoutSeconds,
                                                 unsigned queryTimeoutSeconds, std::string& error) {
    // Until the connection stands, this local owner releases whatever was made when a step below
    // returns early.
    auto h = std::make_unique<Handles>();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env))) {
        h->env = SQL_NULL_HENV;
        error = "no ODBC environment";
        return nullptr;
    }
    // The version must be set before a connection is allocated, or ODBC refuses the allocation.
    SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc))) {
        h->dbc = SQL_NULL_HDBC;
        // There is no connection handle to ask, so the environment holds the reason.
        error = Diagnostics(SQL_HANDLE_ENV, h->env);
        return nullptr;
    }
    // This has to come before the connect, which it limits. ODBC passes integer attributes in the
    // pointer argument itself.
    SQLSetConnectAttr(h->dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(loginTimeoutSeconds)), 0);
    // No completed connection string is asked for: it would repeat the password.
    const SQLRETURN r = SQLDriverConnect(h->dbc, nullptr, Sql(connectionString), SQLSMALLINT(connectionString.size()),
                                         nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(r)) {
        error = Diagnostics(SQL_HANDLE_DBC, h->dbc);
        return nullptr;
    }
    // Set only now, so that a failed connect is never followed by a disconnect.
    h->connected = true;
    std::unique_ptr<OdbcDatabase> db(new OdbcDatabase);
    db->handles_ = std::move(h);
    db->queryTimeoutSeconds_ = queryTimeoutSeconds;
    return db;
}

bool OdbcDatabase::Execute(std::string_view sql, std::string& error) {
    Statement s(handles_->dbc);
    if (s.get() == SQL_NULL_HSTMT) {
        // Without a statement handle, the reason for the failure lies with the connection.
        error = Diagnostics(SQL_HANDLE_DBC, handles_->dbc);
        return false;
    }
    SQLSetStmtAttr(s.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(queryTimeoutSeconds_)), 0);
    return !s.Failed(SQLExecDirect(s.get(), Sql(sql), SQLINTEGER(sql.size())), error);
}

// Values reach the sink row by row with no mark between rows: two rows of three columns make six
// calls. A later fetch can still fail, so the sink may have received values when this returns
// false.
bool OdbcDatabase::Query(std::string_view sql, const std::function<void()>& executed, const ValueSink& sink,
                         std::string& error) {
    Statement s(handles_->dbc);
    if (s.get() == SQL_NULL_HSTMT) {
        error = Diagnostics(SQL_HANDLE_DBC, handles_->dbc);
        return false;
    }
    SQLSetStmtAttr(s.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(queryTimeoutSeconds_)), 0);
    if (s.Failed(SQLExecDirect(s.get(), Sql(sql), SQLINTEGER(sql.size())), error)) return false;
    // Called once the statement has run, before any value and even if there are no result columns.
    executed();
    SQLSMALLINT columns = 0;
    if (s.Failed(SQLNumResultCols(s.get(), &columns), error)) return false;
    // A statement such as INSERT has no result set, and fetching from it would be an error.
    if (columns <= 0) return true;
    for (;;) {
        const SQLRETURN r = SQLFetch(s.get());
        if (r == SQL_NO_DATA) return true;
        if (s.Failed(r, error)) return false;
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            Value value;
            if (!ReadValue(s, c, value, error)) return false;
            if (!sink(value)) return true;
        }
    }
}

bool OdbcDatabase::Tables(const NameSink& sink, std::string& error) {
    Statement s(handles_->dbc);
    if (s.get() == SQL_NULL_HSTMT) {
        error = Diagnostics(SQL_HANDLE_DBC, handles_->dbc);
        return false;
    }
    SQLSetStmtAttr(s.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(queryTimeoutSeconds_)), 0);
    constexpr std::string_view kType = "'TABLE'";
    // The null arguments leave catalogue, schema and name open; the type list keeps views and
    // system tables out.
    if (s.Failed(SQLTables(s.get(), nullptr, 0, nullptr, 0, nullptr, 0, Sql(kType), SQLSMALLINT(kType.size())), error))
        return false;
    for (;;) {
        const SQLRETURN r = SQLFetch(s.get());
        if (r == SQL_NO_DATA) return true;
        if (s.Failed(r, error)) return false;
        Value name;
        // Column 3 of the SQLTables result is the table name.
        if (!ReadValue(s, 3, name, error)) return false;
        if (!sink(name.value_or(std::string()))) return true;
    }
}

// Gets the names by running a SELECT that yields no rows and describing its result columns, so no
// table data are fetched.
bool OdbcDatabase::Columns(std::string_view table, const NameSink& sink, std::string& error) {
    const std::string sql = ColumnProbe(table);
    Statement s(handles_->dbc);
    if (s.get() == SQL_NULL_HSTMT) {
        error = Diagnostics(SQL_HANDLE_DBC, handles_->dbc);
        return false;
    }
    SQLSetStmtAttr(s.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(queryTimeoutSeconds_)), 0);
    if (s.Failed(SQLExecDirect(s.get(), Sql(sql), SQLINTEGER(sql.size())), error)) return false;
    SQLSMALLINT columns = 0;
    if (s.Failed(SQLNumResultCols(s.get(), &columns), error)) return false;
    // A negative count is raised to 0 before the unsigned cast, which would turn -1 into 65535.
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(std::max<SQLSMALLINT>(columns, 0)); ++c) {
        SQLCHAR name[1024] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (s.Failed(SQLDescribeCol(s.get(), c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable), error))
            return false;
        if (!sink(reinterpret_cast<const char*>(name))) return true;
    }
    return true;
}

std::string ColumnProbe(std::string_view table) {
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const size_t first = table.find_first_not_of(kBlanks);
    table = first == std::string_view::npos ? std::string_view() : table.substr(first);
    // For text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves
    // the name empty. " cars\r\n" becomes "SELECT * from cars where 1 = 0;".
    table = table.substr(0, table.find_last_not_of(kBlanks) + 1);
    return "SELECT * from " + std::string(table) + " where 1 = 0;";
}

}  // namespace Zov::Database
