// SPDX-License-Identifier: GPL-3.0-or-later
#include "access/employees.h"

#include "access/datetime.h"
#include "access/file.h"
#include "access/rows.h"
#include "birthdays/columns.h"
#include "system/failure.h"

namespace wfb::mdb {
namespace {

constexpr std::string_view tableName = employeeTableName;

bool isKind(int columnType, ColumnKind kind) {
    switch (kind) {
    case ColumnKind::text:
        return columnType == MDB_TEXT || columnType == MDB_MEMO;
    case ColumnKind::date:
        return columnType == MDB_DATETIME;
    case ColumnKind::yesNo:
        return columnType == MDB_BOOL;
    }
    return false;
}

// A column type as Access names it.
std::string typeName(int columnType) {
    switch (columnType) {
    case MDB_BOOL:
        return "Ja/Nein";
    case MDB_BYTE:
        return "Zahl (Byte)";
    case MDB_INT:
        return "Zahl (Integer)";
    case MDB_LONGINT:
        return "Zahl (Long Integer)";
    case MDB_MONEY:
        return "Währung";
    case MDB_FLOAT:
        return "Zahl (Single)";
    case MDB_DOUBLE:
        return "Zahl (Double)";
    case MDB_DATETIME:
        return "Datum/Uhrzeit";
    case MDB_BINARY:
        return "Binär";
    case MDB_TEXT:
        return "Text";
    case MDB_OLE:
        return "OLE-Objekt";
    case MDB_MEMO:
        return "Memo";
    case MDB_REPID:
        return "Zahl (Replikations-ID)";
    case MDB_NUMERIC:
        return "Zahl (Dezimal)";
    case MDB_COMPLEX:
        return "Anlage";
    default:
        return "unbekannt (" + std::to_string(columnType) + ")";
    }
}

// The position of a column of the table, checked for its kind.
std::size_t findColumn(const File& file, const RowScan& rows, std::string_view name,
                       ColumnKind kind) {
    const std::optional<std::size_t> found = rows.findColumn(name);
    if (!found) {
        throw Failure("In der Tabelle " + rows.tableLabel() + " der Datenbank " +
                      quoted(file.path()) + " fehlt die Spalte " + quoted(std::string(name)));
    }
    const int type = rows.column(*found).col_type;
    if (!isKind(type, kind)) {
        throw Failure("Die Spalte " + quoted(std::string(name)) + " der Tabelle " +
                      rows.tableLabel() + " in " + quoted(file.path()) + " hat den Typ " +
                      typeName(type) + ", erwartet ist " + kindName(kind));
    }
    return *found;
}

} // namespace

AccessEmployees::AccessEmployees(const std::string& path, const std::string& programDirectory,
                                 const std::string& hidingColumn, const std::string& entryColumn)
    : file_(openDatabase(path, programDirectory)) {
    MdbCatalogEntry* entry = file_->findTable(tableName);
    if (entry == nullptr) {
        if (file_->hasLinkedTable(tableName)) {
            throw Failure("Die Tabelle " + quoted(std::string(tableName)) + " in " +
                          quoted(file_->path()) +
                          " ist mit einer anderen Datenbank verknüpft; verknüpfte Tabellen "
                          "kann das Programm nicht lesen");
        }
        throw Failure("In der Datenbank " + quoted(file_->path()) + " fehlt die Tabelle " +
                      quoted(std::string(tableName)));
    }
    const QuietLibrary quiet;
    rows_ = std::make_unique<RowScan>(*file_, *entry);
    for (std::size_t index = 0; index < columnCount; ++index) {
        columns_[index] =
            findColumn(*file_, *rows_, employeeColumns[index].name, employeeColumns[index].kind);
    }
    if (!hidingColumn.empty()) {
        hidden_ = findColumn(*file_, *rows_, hidingColumn, ColumnKind::yesNo);
    }
    if (!entryColumn.empty()) {
        entered_ = findColumn(*file_, *rows_, entryColumn, ColumnKind::date);
    }
}

AccessEmployees::~AccessEmployees() = default;

const std::string& AccessEmployees::path() const {
    return file_->path();
}

std::string AccessEmployees::format() const {
    switch (file_->handle()->f->jet_version) {
    case MDB_VER_JET3:
        return "Jet 3 (Access 97)";
    case MDB_VER_JET4:
        return "Jet 4 (Access 2000–2003)";
    default:
        return "Access 2007 oder neuer (.accdb)";
    }
}

void AccessEmployees::employees(const Wanted& wanted, const Take& take) const {
    const QuietLibrary quiet;
    RowScan& rows = *rows_;
    UnreadableRows unreadable("In der Tabelle " + rows.tableLabel() + " der Datenbank " +
                              quoted(file_->path()));
    const auto visit = [&] {
        PickFields pick;
        // A yes/no value lies in the row's null mask: set means yes.
        pick.active = !rows.isNull(columns_[activeColumn]);
        pick.hidden = hidden_ && !rows.isNull(*hidden_);
        // The birthday of an inactive employee is never listed, and a damaged value there does
        // not stop the list.
        if (pick.active && !rows.isNull(columns_[birthdayColumn])) {
            pick.birthday = dateFromAccess(rows.dateValue(columns_[birthdayColumn]));
            if (!pick.birthday) {
                throw rows.damagedRow("hat einen Geburtstag außerhalb der Jahre 100 bis 9999");
            }
        }
        if (pick.active && entered_ && !rows.isNull(*entered_)) {
            pick.entered = dateFromAccess(rows.dateValue(*entered_));
            if (!pick.entered) {
                throw rows.damagedRow("hat ein Eintrittsdatum außerhalb der Jahre 100 bis 9999");
            }
        }
        if (!wanted(pick)) {
            return;
        }
        Employee employee;
        employee.firstName = rows.text(columns_[firstNameColumn]).value_or(std::string());
        employee.lastName = rows.text(columns_[lastNameColumn]);
        employee.phone = rows.text(columns_[phoneColumn]).value_or(std::string());
        employee.pick = pick;
        take(std::move(employee));
    };
    // A row that cannot be read is named by the names it holds, where they can be read.
    const auto skip = [&](const Failure& failure) {
        const auto* row = dynamic_cast<const RowFailure*>(&failure);
        // Each name as far as it can be read: the one that cannot stays empty.
        const auto readable = [&](std::size_t column) {
            try {
                return rows.entered() ? rows.text(columns_[column]).value_or(std::string())
                                      : std::string();
            } catch (const Failure&) {
                return std::string();
            }
        };
        const std::string name = fullName(readable(firstNameColumn), readable(lastNameColumn));
        unreadable.add(name, rows.rowsMet(), row != nullptr ? row->reason() : failure.what());
    };
    try {
        rows.run(visit, skip);
        checkPlaces();
    } catch (const IncompleteRead& failure) {
        // Rows lost from the file weigh more than single rows that cannot be read.
        unreadable.addDamage(failure.what());
    }
    unreadable.throwIfAny();
}

// The names, the birthday and aktiv are held by every row written since the table was made:
// when no row has a place for one of them, the definition puts it where no row has values (a
// byte of it changed), or the column was added after every row and no row was written since.
// Either way the list would silently miss what the column holds. A telephone column added
// later and never filled is no such case.
void AccessEmployees::checkPlaces() const {
    if (rows_->rowsMet() == 0) {
        return;
    }
    for (const ColumnIndex index :
         {firstNameColumn, lastNameColumn, birthdayColumn, activeColumn}) {
        if (!rows_->hasPlaceInSomeRow(columns_[index])) {
            throw IncompleteRead(
                file_
                    ->damaged("Keine Zeile der Tabelle " + rows_->tableLabel() +
                              " hat einen Platz für die Spalte " +
                              quoted(std::string(employeeColumns[index].name)) +
                              ": Ihre Definition ist beschädigt, oder die Spalte wurde "
                              "nach allen Zeilen angelegt und nie gefüllt. Access kann "
                              "eine beschädigte Datei mit „Komprimieren und "
                              "Reparieren“ wiederherstellen")
                    .what());
        }
    }
}

} // namespace wfb::mdb
