// SPDX-License-Identifier: GPL-3.0-or-later
#include "odbc/handles.h"

#include "odbc/wide.h"
#include "system/failure.h"

#include <array>

namespace wfb::odbc {

// Asks for records 1 to 10 at most and stops at the first number that does not succeed, which is
// SQL_NO_DATA once the records run out; a null handle gives an empty list without any call.
std::vector<Diagnostic> diagnosticsOf(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<Diagnostic> records;
    if (handle == SQL_NULL_HANDLE) {
        return records;
    }
    for (SQLSMALLINT number = 1; number <= 10; ++number) {
        std::array<SQLWCHAR, 6> state{};
        SQLINTEGER native = 0;
        std::array<SQLWCHAR, 1024> text{};
        SQLSMALLINT length = 0;
        const SQLRETURN result = SQLGetDiagRecW(type, handle, number, state.data(), &native,
                                                text.data(), text.size(), &length);
        if (!succeeded(result)) {
            break;
        }
        // The reported length counts the whole message even when it did not fit, so it is clamped
        // to the buffer less its terminator: a 1500-unit message gives 1023 units, and a negative
        // length gives 0.
        const std::size_t units = std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), text.size() - 1);
        std::string message = toUtf8(text.data(), units);
        while (!message.empty() &&
               (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
            message.pop_back();
        }
        // A SQLSTATE is five characters; the sixth element only holds the terminator.
        records.push_back({toUtf8(state.data(), 5), std::move(message)});
    }
    return records;
}

Handle::Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    if (!succeeded(SQLAllocHandle(type, parent, &handle_))) {
        handle_ = SQL_NULL_HANDLE;
        throw Failure("Der ODBC-Treibermanager (unixODBC) hat keinen " +
                      std::string(type == SQL_HANDLE_ENV   ? "Umgebungs"
                                  : type == SQL_HANDLE_DBC ? "Verbindungs"
                                                           : "Anweisungs") +
                      "-Handle angelegt; vielleicht fehlt Speicher");
    }
}

// A derived destructor runs before this one, so a connection disconnects before its handle is
// freed.
Handle::~Handle() {
    if (handle_ != SQL_NULL_HANDLE) {
        SQLFreeHandle(type_, handle_);
    }
}

Environment::Environment() : Handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE) {
    // SQLSTATEs and behaviour follow ODBC 3 only if this is set before any connection handle is
    // allocated from the environment.
    SQLSetEnvAttr(get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
}

Connection::~Connection() {
    // Only a connected handle is disconnected; disconnecting one that never connected is an error.
    if (connected_) {
        SQLDisconnect(get());
    }
}

SQLRETURN Connection::connect(const std::string& connectionString) {
    WideString text = toWide(connectionString);
    SQLSMALLINT length = 0;
    // With no window and SQL_DRIVER_NOPROMPT, the driver must manage with the string alone and
    // fails instead of asking for what is missing; no completed string is asked back.
    const SQLRETURN result =
        SQLDriverConnectW(get(), nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()),
                          nullptr, 0, &length, SQL_DRIVER_NOPROMPT);
    // SQL_SUCCESS_WITH_INFO also counts as connected, so the destructor will disconnect.
    connected_ = succeeded(result);
    // The string held the password: leave no copy of it in memory that is given back.
    std::fill(text.begin(), text.end(), SQLWCHAR{0});
    return result;
}

} // namespace wfb::odbc
