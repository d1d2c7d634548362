// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Owners of the ODBC handles: each frees its handle when it goes, a connection disconnects
// first. An environment outlives its connections, a connection its statements.

#include <sql.h>
#include <sqlext.h>
#include <string>
#include <vector>

namespace wfb::odbc {

// One diagnostic record of a handle: the SQLSTATE and the driver's text (UTF-8).
struct Diagnostic {
    std::string state;
    std::string text;
};

// The diagnostic records a call left on the handle.
std::vector<Diagnostic> diagnosticsOf(SQLSMALLINT type, SQLHANDLE handle);

// A handle of an ODBC type, freed when the object goes.
class Handle {
public:
    Handle(SQLSMALLINT type, SQLHANDLE parent);
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle();

    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }
    std::vector<Diagnostic> diagnostics() const { return diagnosticsOf(type_, handle_); }

private:
    SQLSMALLINT type_;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// An ODBC environment for ODBC 3 behaviour.
class Environment : public Handle {
public:
    Environment();
};

// A connection handle; connected once connect succeeded, and disconnected when it goes.
class Connection : public Handle {
public:
    explicit Connection(const Environment& environment)
        : Handle(SQL_HANDLE_DBC, environment.get()) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Connects with the connection string, without a dialog; the driver manager's result.
    SQLRETURN connect(const std::string& connectionString);

private:
    bool connected_ = false;
};

// A statement handle.
class Statement : public Handle {
public:
    explicit Statement(const Connection& connection) : Handle(SQL_HANDLE_STMT, connection.get()) {}
};

inline bool succeeded(SQLRETURN result) {
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

} // namespace wfb::odbc
