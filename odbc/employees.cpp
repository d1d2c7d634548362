// SPDX-License-Identifier: GPL-3.0-or-later
#include "odbc/employees.h"

#include "birthdays/columns.h"
#include "odbc/connectionstring.h"
#include "odbc/handles.h"
#include "odbc/wide.h"
#include "system/failure.h"
#include "system/secrets.h"
#include "system/strings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace wfb::odbc {
namespace {

// A text takes at most this many UTF-16 units in a block of rows; a longer one is read from its
// row in parts, up to longestWhole units.
constexpr std::size_t longestText = 4000;
constexpr std::size_t longestWhole = 1 << 20;
// The buffers of a block of rows take about this many bytes; a block holds 1 to 1000 rows.
constexpr std::size_t blockBytes = 512 * 1024;
constexpr std::size_t mostRows = 1000;
// The most days the server picks the employees of in one statement; for more it hands over
// every active employee.
constexpr std::size_t daysPicked = 8;
// A birthday as text takes at most this many bytes with its end: a timestamp with fractions of
// a second and a time zone.
constexpr std::size_t birthdayBytes = 48;

// The day at the start of a date or timestamp as ODBC writes it as text ("2026-12-11",
// "2026-12-11 07:30:00", "2026-12-11 23:59:59+01"), or nothing when it starts with none or
// names a day before Christ.
std::optional<Date> dayOfText(std::string_view text) {
    if (text.size() > 10 && text[10] != ' ' && text[10] != 'T') {
        return std::nullopt;
    }
    if (text.find(" BC") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<Date> day = parseIsoDate(text.substr(0, 10));
    if (!day || day->year < 1) {
        return std::nullopt;
    }
    return day;
}

// A kind as a message names it, with the types of SQL that are of it where Access's name says
// too little.
std::string kindOnServer(ColumnKind kind) {
    return kind == ColumnKind::yesNo ? kindName(kind) + " (BOOLEAN, BIT oder eine ganze Zahl)"
                                     : kindName(kind);
}

bool isKind(SQLSMALLINT type, SQLSMALLINT decimals, ColumnKind kind) {
    switch (kind) {
    case ColumnKind::text:
        return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR ||
               type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
    case ColumnKind::date:
        return type == SQL_TYPE_DATE || type == SQL_TYPE_TIMESTAMP || type == SQL_DATE ||
               type == SQL_TIMESTAMP;
    case ColumnKind::yesNo:
        return type == SQL_BIT || type == SQL_TINYINT || type == SQL_SMALLINT ||
               type == SQL_INTEGER || type == SQL_BIGINT ||
               ((type == SQL_NUMERIC || type == SQL_DECIMAL) && decimals == 0);
    }
    return false;
}

// The parts of a table name: the table, with a schema before it ("personal.mitarbeiter").
// Each part is an identifier: letters (any beyond ASCII too), digits, "_" and "$", not starting
// with a digit or "$". Nothing when the name is none.
std::optional<std::vector<std::string>> identifierParts(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t dot = std::min(name.find('.', at), name.size());
        const std::string_view part = name.substr(at, dot - at);
        if (part.empty() || part.size() > 128 ||
            std::isdigit(static_cast<unsigned char>(part[0])) || part[0] == '$') {
            return std::nullopt;
        }
        for (const char c : part) {
            const auto byte = static_cast<unsigned char>(c);
            if (!(std::isalnum(byte) || c == '_' || c == '$' || byte >= 0x80)) {
                return std::nullopt;
            }
        }
        parts.emplace_back(part);
        if (dot == name.size()) {
            break;
        }
        at = dot + 1;
    }
    if (parts.size() > 2) {
        return std::nullopt;
    }
    return parts;
}

// A text result column of a catalog function, or nothing when it is null.
std::optional<std::string> textColumn(const Statement& statement, SQLUSMALLINT column) {
    std::array<SQLWCHAR, 512> buffer{};
    SQLLEN length = 0;
    const SQLRETURN result =
        SQLGetData(statement.get(), column, SQL_C_WCHAR, buffer.data(), sizeof(buffer), &length);
    if (!succeeded(result) || length == SQL_NULL_DATA) {
        return std::nullopt;
    }
    const std::size_t units =
        length == SQL_NO_TOTAL || static_cast<std::size_t>(length) >= sizeof(buffer)
            ? buffer.size() - 1
            : static_cast<std::size_t>(length) / sizeof(SQLWCHAR);
    return toUtf8(buffer.data(), units);
}

SQLSMALLINT shortColumn(const Statement& statement, SQLUSMALLINT column) {
    SQLSMALLINT value = 0;
    SQLLEN length = 0;
    SQLGetData(statement.get(), column, SQL_C_SSHORT, &value, 0, &length);
    return length == SQL_NULL_DATA ? 0 : value;
}

SQLINTEGER integerColumn(const Statement& statement, SQLUSMALLINT column) {
    SQLINTEGER value = 0;
    SQLLEN length = 0;
    SQLGetData(statement.get(), column, SQL_C_SLONG, &value, 0, &length);
    return length == SQL_NULL_DATA ? 0 : value;
}

std::string infoText(const Connection& connection, SQLUSMALLINT what) {
    std::array<SQLWCHAR, 256> buffer{};
    SQLSMALLINT length = 0;
    if (!succeeded(SQLGetInfoW(connection.get(), what, buffer.data(), sizeof(buffer), &length))) {
        return {};
    }
    return toUtf8(buffer.data(),
                  std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) /
                                            sizeof(SQLWCHAR),
                                        buffer.size() - 1));
}

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// A column the list reads, as the server's catalog has it.
struct Column {
    std::string wanted; // the name the program looks for
    ColumnKind kind;
    std::string name;     // as the server spells it
    SQLSMALLINT type = 0; // the ODBC SQL type
    std::size_t size = 0; // characters, for a text
};

// A table or view as the catalog lists it.
struct CatalogTable {
    std::optional<std::string> schema;
    std::string name;
};

} // namespace

struct OdbcEmployees::State {
    ServerSettings settings;
    std::string label;
    Environment environment;
    std::unique_ptr<Connection> connection;
    std::string quote;
    std::string tableLabel;
    // The columns of employeeColumns, in their order, then the hiding column and the entry
    // column when they are named.
    std::vector<Column> columns = [] {
        std::vector<Column> read;
        for (const EmployeeColumn& column : employeeColumns) {
            read.push_back({std::string(column.name), column.kind, {}});
        }
        return read;
    }();
    std::optional<std::size_t> hiding;
    std::optional<std::size_t> entry;
    // The statement for every active employee, and the one for those born on some months and
    // days or on 29 February (only where the driver has ODBC's MONTH and DAYOFMONTH).
    std::unique_ptr<Statement> statement;
    std::unique_ptr<Statement> bornOn;

    // The statements' parameters and the buffers of a block of rows, column by column, bound to
    // both statements.
    SQLINTEGER no = 0;
    SQLCHAR noBit = 0;
    std::array<SQLINTEGER, daysPicked> monthsAndDays{};
    std::size_t rows = 1;
    std::array<std::size_t, textColumnCount> textUnits{};
    std::array<std::vector<SQLWCHAR>, textColumnCount> texts;
    std::array<std::vector<SQLLEN>, columnCount> lengths;
    // The birthdays as the driver writes them as text: ODBC writes a date "2026-12-11" and a
    // timestamp "2026-12-11 07:30:00". Read as text, a value that is no day shows as what it is
    // ("infinity", "40000-12-11", "unbekannt"), where the driver's own conversion to a date
    // makes another day of it (psqlODBC: today, the year 4000) or nothing (SQLite's).
    std::vector<char> birthdays;
    // The days of entry, read as text the same way (only when the entry column is named).
    std::vector<char> entries;
    std::vector<SQLLEN> entryLengths;
    std::vector<SQLBIGINT> active;
    std::vector<SQLUSMALLINT> rowStatus;
    SQLULEN fetched = 0;

    std::string driverText(const std::vector<Diagnostic>& diagnostics) const {
        std::string text;
        std::size_t count = 0;
        for (const Diagnostic& diagnostic : diagnostics) {
            if (++count > 3) {
                break;
            }
            text += (text.empty() ? "" : "; ") + diagnostic.state + " " + diagnostic.text;
        }
        return text.empty() ? "(der Treiber gibt keinen Grund an)" : text;
    }

    std::string where() const { return " (ODBC " + quoted(label) + ")"; }

    Failure connectFailure(const std::vector<Diagnostic>& diagnostics) const {
        bool login = false;
        bool timeout = false;
        bool unreachable = false;
        bool setup = false;
        for (const Diagnostic& d : diagnostics) {
            login = login || startsWith(d.state, "28") ||
                    containsIgnoringCase(d.text, "authentication failed") ||
                    containsIgnoringCase(d.text, "access denied") ||
                    containsIgnoringCase(d.text, "login failed");
            timeout = timeout || d.state == "HYT00" || d.state == "HYT01" ||
                      containsIgnoringCase(d.text, "timeout expired");
            unreachable = unreachable || startsWith(d.state, "08");
            setup = setup || startsWith(d.state, "IM") ||
                    containsIgnoringCase(d.text, "can't open lib") ||
                    containsIgnoringCase(d.text, "data source name not found");
        }
        const std::string reason = ": " + driverText(diagnostics);
        if (login) {
            return Failure("Der Datenbankserver hat die Anmeldung abgelehnt" + where() +
                               "; Benutzer (UID) und Kennwort (Eintrag „Pass“ im Abschnitt [DB]) "
                               "prüfen" +
                               reason,
                           FailureKind::configuration);
        }
        if (timeout) {
            return timeoutFailure("die Verbindung", diagnostics);
        }
        if (setup) {
            return Failure("Die ODBC-Datenquelle oder ihr Treiber ist nicht zu finden oder nicht "
                           "zu laden" +
                               where() + reason,
                           FailureKind::configuration);
        }
        if (unreachable) {
            return Failure("Der Datenbankserver ist nicht erreichbar" + where() + reason,
                           FailureKind::temporary);
        }
        return Failure("Die Verbindung zur Datenbank ist gescheitert" + where() + reason);
    }

    Failure timeoutFailure(const std::string& what,
                           const std::vector<Diagnostic>& diagnostics) const {
        const int seconds = settings.timeoutSeconds;
        return Failure("Der Datenbankserver hat nicht innerhalb von " +
                           (seconds == 1 ? std::string("einer Sekunde")
                                         : std::to_string(seconds) + " Sekunden") +
                           " auf " + what + " geantwortet (Eintrag „Timeout“ im Abschnitt [DB])" +
                           where() + ": " + driverText(diagnostics),
                       FailureKind::temporary);
    }

    // The failure of a call on the statement: a timeout, the connection lost, or else.
    Failure statementFailure(const Statement& on, const std::string& what) const {
        const std::vector<Diagnostic> diagnostics = on.diagnostics();
        for (const Diagnostic& d : diagnostics) {
            if (d.state == "HYT00" || d.state == "HYT01" || d.state == "57014" ||
                containsIgnoringCase(d.text, "statement timeout")) {
                return timeoutFailure("die Abfrage der Tabelle " + tableLabel, diagnostics);
            }
            if (startsWith(d.state, "08")) {
                return Failure("Die Verbindung zum Datenbankserver ist abgerissen, als " + what +
                                   where() + ": " + driverText(diagnostics),
                               FailureKind::temporary);
            }
        }
        return Failure("Der Datenbankserver hat einen Fehler gemeldet, als " + what + where() +
                       ": " + driverText(diagnostics));
    }

    void connect(const std::string& text) {
        connection = std::make_unique<Connection>(environment);
        const auto seconds = static_cast<SQLULEN>(settings.timeoutSeconds);
        // Drivers that know no such attribute leave it; the statement's timeout still holds.
        SQLSetConnectAttr(connection->get(), SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(seconds), 0);
        SQLSetConnectAttr(connection->get(), SQL_ATTR_CONNECTION_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(seconds), 0);
        if (!succeeded(connection->connect(text))) {
            throw connectFailure(connection->diagnostics());
        }
    }

    // The statement's text for a name of the catalog.
    std::string quotedName(const std::string& name) const {
        if (quote.empty()) {
            if (!identifierParts(name) || name.find('.') != std::string::npos) {
                throw Failure("Der Name " + quoted(name) + " in der Datenbank" + where() +
                              " ist kein einfacher Bezeichner, und der Treiber kennt keine "
                              "Anführungszeichen für Namen");
            }
            return name;
        }
        std::string text = quote;
        for (std::size_t at = 0; at < name.size(); ++at) {
            text += name[at];
            if (name.compare(at, quote.size(), quote) == 0) {
                text += quote;
            }
        }
        return text + quote;
    }

    CatalogTable findTable(const std::vector<std::string>& parts) {
        const std::string& wantedName = parts.back();
        const std::optional<std::string> wantedSchema =
            parts.size() == 2 ? std::optional(parts.front()) : std::nullopt;
        Statement tables(*connection);
        setQueryTimeout(tables);
        if (!succeeded(SQLTablesW(tables.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0))) {
            throw Failure("Der Datenbankserver hat die Liste seiner Tabellen nicht gegeben" +
                          where() + ": " + driverText(tables.diagnostics()));
        }
        std::vector<CatalogTable> found;
        SQLRETURN result = SQL_SUCCESS;
        while (succeeded(result = SQLFetch(tables.get()))) {
            const std::optional<std::string> name = textColumn(tables, 3);
            if (!name || !equalIgnoringCase(*name, wantedName)) {
                continue;
            }
            // A server without schemas (SQLite, MariaDB) gives none.
            const std::string schema = textColumn(tables, 2).value_or(std::string());
            if (wantedSchema && !equalIgnoringCase(schema, *wantedSchema)) {
                continue;
            }
            CatalogTable table;
            if (!schema.empty()) {
                table.schema = schema;
            }
            table.name = *name;
            found.push_back(std::move(table));
        }
        if (result != SQL_NO_DATA) {
            throw Failure("Der Datenbankserver hat die Liste seiner Tabellen nicht gegeben" +
                          where() + ": " + driverText(tables.diagnostics()));
        }
        // Where several differ only in case, the one spelt as in the settings.
        const auto exact = [&](const CatalogTable& table) {
            return table.name == wantedName &&
                   (!wantedSchema || table.schema.value_or("") == *wantedSchema);
        };
        if (std::count_if(found.begin(), found.end(), exact) > 0) {
            std::erase_if(found, [&](const CatalogTable& table) { return !exact(table); });
        }
        const std::string shown = quoted(settings.table);
        if (found.empty()) {
            throw Failure("In der Datenbank" + where() + " fehlt die Tabelle " + shown);
        }
        if (found.size() > 1) {
            std::string schemas;
            for (const CatalogTable& table : found) {
                schemas += (schemas.empty() ? "" : ", ") + quoted(table.schema.value_or(""));
            }
            throw Failure("Die Tabelle " + shown + " gibt es in der Datenbank" + where() +
                              " mehrmals (in den Schemas " + schemas +
                              "); den Eintrag „Tabelle“ im Abschnitt [DB] mit dem Schema "
                              "schreiben: Schema.Tabelle",
                          FailureKind::configuration);
        }
        return found.front();
    }

    void findColumns(const CatalogTable& table) {
        Statement catalog(*connection);
        setQueryTimeout(catalog);
        WideString schema = toWide(table.schema.value_or(""));
        WideString name = toWide(table.name);
        if (!succeeded(
                SQLColumnsW(catalog.get(), nullptr, 0, table.schema ? schema.data() : nullptr,
                            table.schema ? static_cast<SQLSMALLINT>(schema.size()) : 0, name.data(),
                            static_cast<SQLSMALLINT>(name.size()), nullptr, 0))) {
            throw Failure("Der Datenbankserver hat die Spalten der Tabelle " + tableLabel +
                          " nicht genannt" + where() + ": " + driverText(catalog.diagnostics()));
        }
        std::vector<std::optional<std::string>> typeNames(columns.size());
        std::vector<SQLSMALLINT> decimals(columns.size());
        SQLRETURN result = SQL_SUCCESS;
        while (succeeded(result = SQLFetch(catalog.get()))) {
            // The table name is a search pattern ("_" matches any character): only the table's
            // own columns count.
            if (textColumn(catalog, 3).value_or("") != table.name ||
                (table.schema && textColumn(catalog, 2).value_or("") != *table.schema)) {
                continue;
            }
            const std::optional<std::string> name = textColumn(catalog, 4);
            for (std::size_t index = 0; index < columns.size(); ++index) {
                Column& column = columns[index];
                if (!name || !equalIgnoringCase(*name, column.wanted)) {
                    continue;
                }
                // Of names differing only in case, the one spelt as the program's is taken.
                if (!column.name.empty() && column.name == column.wanted) {
                    continue;
                }
                column.name = *name;
                column.type = shortColumn(catalog, 5);
                typeNames[index] = textColumn(catalog, 6);
                column.size =
                    static_cast<std::size_t>(std::max<SQLINTEGER>(integerColumn(catalog, 7), 0));
                decimals[index] = shortColumn(catalog, 9);
            }
        }
        if (result != SQL_NO_DATA) {
            throw Failure("Der Datenbankserver hat die Spalten der Tabelle " + tableLabel +
                          " nicht genannt" + where() + ": " + driverText(catalog.diagnostics()));
        }
        for (std::size_t index = 0; index < columns.size(); ++index) {
            const Column& column = columns[index];
            if (column.name.empty()) {
                throw Failure("In der Tabelle " + tableLabel + " der Datenbank" + where() +
                              " fehlt die Spalte " + quoted(column.wanted));
            }
            if (!isKind(column.type, decimals[index], column.kind)) {
                throw Failure(
                    "Die Spalte " + quoted(column.name) + " der Tabelle " + tableLabel +
                    " in der Datenbank" + where() + " hat den Typ " +
                    typeNames[index].value_or("(SQL-Typ " + std::to_string(column.type) + ")") +
                    ", erwartet ist " + kindOnServer(column.kind));
            }
        }
    }

    void setQueryTimeout(const Statement& on) const {
        SQLSetStmtAttr(on.get(), SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(settings.timeoutSeconds)),
                       0);
    }

    void prepare(const CatalogTable& table) {
        std::string sql = "SELECT ";
        for (std::size_t index = 0; index < columnCount; ++index) {
            sql += (index == 0 ? "" : ", ") + quotedName(columns[index].name);
        }
        if (entry) {
            sql += ", " + quotedName(columns[*entry].name);
        }
        sql += " FROM ";
        if (table.schema) {
            sql += quotedName(*table.schema) + ".";
        }
        sql += quotedName(table.name);
        // Only active employees; a null counts as no, as a yes/no field of Access knows none.
        sql += " WHERE " + quotedName(columns[activeColumn].name) + " <> ?";
        // Nor those the hiding column says yes of; a null there says no.
        if (hiding) {
            const std::string hidingName = quotedName(columns[*hiding].name);
            sql += " AND (" + hidingName + " IS NULL OR " + hidingName + " = ?)";
        }
        allocateBlock();
        statement = prepareStatement(sql, false);

        // A list needs the employees of a day or a few alone: where the driver translates ODBC's
        // date functions, the server picks them (the day as the server shows it, like the values
        // read), those born on 29 February always among them for the years without that day,
        // and the program still checks each row it gets.
        SQLUINTEGER functions = 0;
        if (succeeded(SQLGetInfo(connection->get(), SQL_TIMEDATE_FUNCTIONS, &functions,
                                 sizeof(functions), nullptr)) &&
            (functions & SQL_FN_TD_MONTH) != 0 && (functions & SQL_FN_TD_DAYOFMONTH) != 0) {
            const std::string birthday = quotedName(columns[birthdayColumn].name);
            // Month and day as one number (1231 for 31 December), computed once a row. A value
            // without a month ("infinity") is read too, to be named as no day.
            const std::string month = "{fn MONTH(" + birthday + ")}";
            std::string days =
                " AND (" + month + " * 100 + {fn DAYOFMONTH(" + birthday + ")} IN (229";
            for (std::size_t slot = 0; slot < daysPicked; ++slot) {
                days += ", ?";
            }
            days += ") OR (" + month + " IS NULL AND " + birthday + " IS NOT NULL))";
            bornOn = prepareStatement(sql + days, true);
        }
    }

    std::unique_ptr<Statement> prepareStatement(const std::string& sql, bool withDay) {
        auto prepared = std::make_unique<Statement>(*connection);
        const Statement& on = *prepared;
        const auto check = [&](SQLRETURN result) {
            if (!succeeded(result)) {
                throw statementFailure(on, "die Abfrage der Tabelle " + tableLabel +
                                               " vorbereitet wurde");
            }
        };
        setQueryTimeout(on);
        WideString text = toWide(sql);
        check(SQLPrepareW(on.get(), text.data(), static_cast<SQLINTEGER>(text.size())));
        // "No" for each yes/no column, of the column's own kind.
        SQLUSMALLINT parameter = 0;
        for (std::size_t index = activeColumn; index < columns.size(); ++index) {
            if (columns[index].kind != ColumnKind::yesNo) {
                continue;
            }
            ++parameter;
            check(columns[index].type == SQL_BIT
                      ? SQLBindParameter(on.get(), parameter, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT,
                                         1, 0, &noBit, 0, nullptr)
                      : SQLBindParameter(on.get(), parameter, SQL_PARAM_INPUT, SQL_C_SLONG,
                                         SQL_INTEGER, 10, 0, &no, 0, nullptr));
        }
        for (std::size_t at = 0; withDay && at < monthsAndDays.size(); ++at) {
            check(SQLBindParameter(on.get(), ++parameter, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER,
                                   10, 0, &monthsAndDays[at], 0, nullptr));
        }

        // The columns go to arrays of a block of rows, column by column.
        check(SQLSetStmtAttr(on.get(), SQL_ATTR_ROW_BIND_TYPE,
                             reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0));
        check(SQLSetStmtAttr(on.get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows),
                             0));
        check(SQLSetStmtAttr(on.get(), SQL_ATTR_ROW_STATUS_PTR, rowStatus.data(), 0));
        check(SQLSetStmtAttr(on.get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
        for (SQLUSMALLINT index = 0; index < textColumnCount; ++index) {
            check(SQLBindCol(on.get(), index + 1, SQL_C_WCHAR, texts[index].data(),
                             static_cast<SQLLEN>(textUnits[index] * sizeof(SQLWCHAR)),
                             lengths[index].data()));
        }
        check(SQLBindCol(on.get(), 4, SQL_C_CHAR, birthdays.data(), birthdayBytes,
                         lengths[birthdayColumn].data()));
        check(SQLBindCol(on.get(), 5, SQL_C_SBIGINT, active.data(), sizeof(SQLBIGINT),
                         lengths[activeColumn].data()));
        if (entry) {
            check(SQLBindCol(on.get(), 6, SQL_C_CHAR, entries.data(), birthdayBytes,
                             entryLengths.data()));
        }
        return prepared;
    }

    // The buffers of a block of rows: a text's longest length from its column's size.
    void allocateBlock() {
        std::size_t rowBytes =
            birthdayBytes + sizeof(SQLBIGINT) + 5 * sizeof(SQLLEN) + sizeof(SQLUSMALLINT);
        if (entry) {
            rowBytes += birthdayBytes + sizeof(SQLLEN);
        }
        for (std::size_t index = 0; index < textColumnCount; ++index) {
            const std::size_t size = columns[index].size;
            // A character of the server may take two UTF-16 units; the end takes one.
            textUnits[index] = (size == 0 ? longestText : std::min(2 * size, longestText)) + 1;
            rowBytes += textUnits[index] * sizeof(SQLWCHAR);
        }
        rows = std::clamp<std::size_t>(blockBytes / rowBytes, 1, mostRows);
        for (std::size_t index = 0; index < textColumnCount; ++index) {
            texts[index].assign(rows * textUnits[index], 0);
        }
        for (auto& length : lengths) {
            length.assign(rows, 0);
        }
        birthdays.assign(rows * birthdayBytes, 0);
        entries.assign(entry ? rows * birthdayBytes : 0, 0);
        entryLengths.assign(entry ? rows : 0, 0);
        active.assign(rows, 0);
        rowStatus.assign(rows, 0);
    }

    // Runs a statement and hands over its rows.
    void run(const Statement& on, const Wanted& wanted, const Take& take) {
        const SQLHSTMT stmt = on.get();
        if (!succeeded(SQLExecute(stmt))) {
            throw statementFailure(on, "die Tabelle " + tableLabel + " abgefragt wurde");
        }
        // The cursor is closed however the reading ends.
        struct Closer {
            SQLHSTMT stmt;
            ~Closer() { SQLFreeStmt(stmt, SQL_CLOSE); }
        } closer{stmt};
        UnreadableRows unreadable("In der Tabelle " + tableLabel + " der Datenbank" + where());
        std::size_t position = 0;
        while (true) {
            const SQLRETURN result = SQLFetch(stmt);
            if (result == SQL_NO_DATA) {
                break;
            }
            if (!succeeded(result)) {
                throw statementFailure(on,
                                       "die Zeilen der Tabelle " + tableLabel + " gelesen wurden");
            }
            for (std::size_t row = 0; row < fetched; ++row) {
                if (rowStatus[row] == SQL_ROW_NOROW || rowStatus[row] == SQL_ROW_DELETED) {
                    continue;
                }
                ++position;
                // A row the driver could not convert, or whose birthday is no day, is left
                // out and named; the others are listed.
                if (rowStatus[row] == SQL_ROW_ERROR) {
                    unreadable.add(nameOf(on, row), position,
                                   "ist nicht lesbar: " + driverText(on.diagnostics()));
                    continue;
                }
                PickFields pick;
                pick.active = lengths[activeColumn][row] != SQL_NULL_DATA && active[row] != 0;
                if (pick.active && lengths[birthdayColumn][row] != SQL_NULL_DATA) {
                    pick.birthday = birthday(row);
                    if (!pick.birthday) {
                        unreadable.add(nameOf(on, row), position,
                                       "hat in der Spalte " + quoted(columns[birthdayColumn].name) +
                                           " den Wert " + quoted(std::string(birthdayText(row))) +
                                           ", der kein Tag des Kalenders ist");
                        continue;
                    }
                }
                if (pick.active && entry && entryLengths[row] != SQL_NULL_DATA) {
                    const std::string_view entered = dateText(entries, row);
                    pick.entered = dayOfText(entered);
                    if (!pick.entered) {
                        unreadable.add(nameOf(on, row), position,
                                       "hat in der Spalte " + quoted(columns[*entry].name) +
                                           " den Wert " + quoted(std::string(entered)) +
                                           ", der kein Tag des Kalenders ist");
                        continue;
                    }
                }
                if (!wanted(pick)) {
                    continue;
                }
                Employee employee;
                employee.firstName = text(on, firstNameColumn, row).value_or(std::string());
                employee.lastName = text(on, lastNameColumn, row);
                employee.phone = text(on, phoneColumn, row).value_or(std::string());
                employee.pick = pick;
                take(std::move(employee));
            }
        }
        unreadable.throwIfAny();
    }

    // The name of the employee of a row, as far as it can be read; empty when it cannot.
    std::string nameOf(const Statement& on, std::size_t row) const {
        try {
            return fullName(text(on, firstNameColumn, row).value_or(std::string()),
                            text(on, lastNameColumn, row).value_or(std::string()));
        } catch (const Failure&) {
            return {};
        }
    }

    // The text of a row's column, or nothing when it is null.
    std::optional<std::string> text(const Statement& on, std::size_t index, std::size_t row) const {
        const SQLLEN length = lengths[index][row];
        if (length == SQL_NULL_DATA) {
            return std::nullopt;
        }
        const std::size_t capacity = (textUnits[index] - 1) * sizeof(SQLWCHAR);
        if (length == SQL_NO_TOTAL || length < 0 || static_cast<std::size_t>(length) > capacity) {
            return longText(on, index, row);
        }
        return toUtf8(texts[index].data() + row * textUnits[index],
                      static_cast<std::size_t>(length) / sizeof(SQLWCHAR));
    }

    // A text longer than its place in the block, read whole from the row in parts.
    std::string longText(const Statement& on, std::size_t index, std::size_t row) const {
        const auto tooLong = [&] {
            return Failure("Ein Text in der Spalte " + quoted(columns[index].name) +
                           " der Tabelle " + tableLabel + " in der Datenbank" + where() +
                           " ist länger als " + std::to_string(textUnits[index] - 1) +
                           " Zeichen, und der Treiber gibt ihn nicht in Teilen heraus: " +
                           driverText(on.diagnostics()));
        };
        if (!succeeded(SQLSetPos(on.get(), static_cast<SQLSETPOSIROW>(row + 1), SQL_POSITION,
                                 SQL_LOCK_NO_CHANGE))) {
            throw tooLong();
        }
        WideString whole;
        std::array<SQLWCHAR, 4096> part{};
        while (true) {
            SQLLEN length = 0;
            const SQLRETURN result = SQLGetData(on.get(), static_cast<SQLUSMALLINT>(index + 1),
                                                SQL_C_WCHAR, part.data(), sizeof(part), &length);
            if (result == SQL_NO_DATA || length == SQL_NULL_DATA) {
                break;
            }
            if (!succeeded(result)) {
                throw tooLong();
            }
            const bool more =
                length == SQL_NO_TOTAL || static_cast<std::size_t>(length) >= sizeof(part);
            whole.append(part.data(), more ? part.size() - 1
                                           : static_cast<std::size_t>(length) / sizeof(SQLWCHAR));
            if (whole.size() > longestWhole) {
                throw Failure("Ein Text in der Spalte " + quoted(columns[index].name) +
                              " der Tabelle " + tableLabel + " in der Datenbank" + where() +
                              " ist länger als " + std::to_string(longestWhole) +
                              " Zeichen; so lange Namen und Telefonnummern liest das Programm "
                              "nicht");
            }
            if (result == SQL_SUCCESS) {
                break;
            }
        }
        return toUtf8(whole);
    }

    // The birthday of a row that has one, as the server shows it, or nothing when it is no day
    // of the calendar (from 1 January 1 to 31 December 9999, as SQL's dates go).
    std::optional<Date> birthday(std::size_t row) const { return dayOfText(birthdayText(row)); }

    // The text of a row's birthday, as much as the driver wrote of it.
    std::string_view birthdayText(std::size_t row) const { return dateText(birthdays, row); }

    // The text of a row's date in a block of dates read as text.
    static std::string_view dateText(const std::vector<char>& block, std::size_t row) {
        const char* text = block.data() + row * birthdayBytes;
        return {text, ::strnlen(text, birthdayBytes - 1)};
    }
};

OdbcEmployees::OdbcEmployees(const ServerSettings& settings) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.settings = settings;
    ConnectionString connection(settings.connectionString);
    connection.addPassword(settings.password);
    // Every failure's message is cleaned of them, the driver's texts among it.
    keepSecret(settings.password);
    if (const std::string* password = connection.password()) {
        keepSecret(*password);
    }
    state.label = connection.redacted();
    if (!settings.hidingColumn.empty()) {
        state.hiding = state.columns.size();
        state.columns.push_back({settings.hidingColumn, ColumnKind::yesNo, {}});
    }
    if (!settings.entryColumn.empty()) {
        state.entry = state.columns.size();
        state.columns.push_back({settings.entryColumn, ColumnKind::date, {}});
    }
    const std::optional<std::vector<std::string>> parts = identifierParts(settings.table);
    if (!parts) {
        throw Failure("Der Tabellenname " + quoted(settings.table) +
                          " (Eintrag „Tabelle“ im Abschnitt [DB]) ist kein gültiger Name: erlaubt "
                          "sind Buchstaben, Ziffern, _ und $, ein Schema davor mit einem Punkt "
                          "abgetrennt (Schema.Tabelle)",
                      FailureKind::configuration);
    }
    if (connection.namesPostgresDriver()) {
        connection.addPostgresOptions();
    }
    state.connect(connection.text());
    // A data source (DSN) may name psqlODBC without saying so in the string: connect again with
    // its options when they were missing.
    if (startsWith(infoText(*state.connection, SQL_DRIVER_NAME), "psqlodbc")) {
        ConnectionString withOptions = connection;
        withOptions.addPostgresOptions();
        if (withOptions.text() != connection.text()) {
            state.connection.reset();
            state.connect(withOptions.text());
        }
    }
    const std::string quote = infoText(*state.connection, SQL_IDENTIFIER_QUOTE_CHAR);
    state.quote = quote == " " ? std::string() : quote;

    const CatalogTable table = state.findTable(*parts);
    state.tableLabel = quoted(table.schema ? *table.schema + "." + table.name : table.name);
    state.findColumns(table);
    state.prepare(table);
}

OdbcEmployees::~OdbcEmployees() = default;

const std::string& OdbcEmployees::label() const {
    return state_->label;
}

void OdbcEmployees::employees(const Wanted& wanted, const Take& take) const {
    state_->run(*state_->statement, wanted, take);
}

void OdbcEmployees::employeesBornOn(std::span<const Date> days, const Wanted& wanted,
                                    const Take& take) const {
    State& state = *state_;
    if (!state.bornOn || days.empty() || days.size() > daysPicked) {
        state.run(*state.statement, wanted, take);
        return;
    }
    // Slots beyond the days given repeat the first.
    for (std::size_t slot = 0; slot < daysPicked; ++slot) {
        const Date& day = days[slot < days.size() ? slot : 0];
        state.monthsAndDays[slot] = day.month * 100 + day.day;
    }
    state.run(*state.bornOn, wanted, take);
}

} // namespace wfb::odbc
