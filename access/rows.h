// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rows of a table, read by the program itself and not by libmdb's row fetch
// (mdb_fetch_row), which in libmdb 1.0.0 changes which rows the morning list shows and in what
// order:
//
// - It reads the flags of a data page's row offsets the wrong way round (mdbtools issue #462,
//   fixed upstream after 1.0.0): 0x4000 as "deleted" and 0x8000 as "lookup". In the file format
//   0x8000 marks a deleted row, and 0x4000 a row that moved because an update made it grow: its
//   place then holds the page and row where its content lies now, and that content's own entry
//   carries 0x8000, so that a scan of the pages does not meet it twice. libmdb therefore skips
//   the moved row's pointer, lists the moved content where it physically lies (out of the
//   table's order), and lists a row whose only flag is 0x8000. Here a row with 0x8000 is left
//   out and a row with 0x4000 is followed: every row is met once, at its place in the table.
// - Its catalog reader (mdb_read_catalog) parses every object's properties as well, and loops
//   while it eats memory on some damaged ones (no upstream issue found; the input is kept in
//   fuzz/regressions/database/). File reads the catalog from the rows of MSysObjects with this
//   reader instead.
//
// libmdb stays in charge of what it gets right: the file's format, table definitions and their
// columns, page reads, the usage map of a table's pages and the conversion of text. The layout
// of a row (where its fixed-length and variable-length values lie, which are null) is read here
// alone, for every column, and every value is checked to lie inside its row before anything is
// read from it.
//
// Every work-around for libmdb (1.0.0) is in this layer, each in one function; which behaviour it
// answers, so that it can go when a newer libmdb no longer has that behaviour:
//
// - mdb_fetch_row reads the row flags the wrong way round (issue #462): RowScan::run, scanPage
//   and followOverflow read the rows instead.
// - mdb_read_catalog loops on damaged object properties: File::readCatalog.
// - A table definition's row count is not checked against the rows met, so a page lost from the
//   file leaves rows out without a word (mdb-count only warns): RowScan::checkComplete.
// - Pages a usage map names that are no data pages of the table are passed over silently:
//   RowScan::scanPage counts them, checkComplete reports them.
// - Offsets, lengths and page numbers from the file are trusted: File::findRow, checkUsageMap,
//   checkMapRow and readTable, RowScan::enter, variableValue and longValuePart check them first.
// - A page behind the end of the file reads as zeros: File::readPage, readOtherPage, readTable.
// - A definition whose columns share a place in the rows, or put a column where no row has a
//   place, is taken as it is: File::checkColumns, and AccessEmployees::checkPlaces with
//   RowScan::hasPlaceInSomeRow.
// - Warnings go to stdout and stderr: QuietLibrary (access/file.h) turns them away.
// - mdb_col_to_string converts into a buffer of the bind size, whatever the input:
//   RowScan::convert hands it no more than fits.

#include "access/file.h"
#include "birthdays/employee.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wfb::mdb {

// A row that cannot be read. The message names the file, the page and the row; the reason
// alone says what is wrong with the row ("hat in der Spalte „Geburtstag“ einen unlesbaren
// Wert"), for a message that names the row by its content.
class RowFailure : public Failure {
public:
    RowFailure(const std::string& message, std::string reason)
        : Failure(message), reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

class RowScan {
public:
    // Reads the definition and the columns of the table; throws when the file is damaged.
    RowScan(const File& file, MdbCatalogEntry& entry);

    // The table's name in German quotes, for messages.
    std::string tableLabel() const;

    // The columns in the order of their numbers.
    std::size_t columnCount() const { return places_.size(); }
    const MdbColumn& column(std::size_t index) const;
    // The position of the column of that name, compared without regard to case, or nothing.
    std::optional<std::size_t> findColumn(std::string_view name) const;

    // Called for a row that cannot be read (its layout, or a value visit asked for), with the
    // failure that says why; the scan then goes on with the next row. Values of the row may be
    // asked for while it runs when entered() says so, each of them possibly throwing again.
    using Unreadable = std::function<void(const Failure&)>;

    // Calls visit for every row of the table, in the order of its pages, leaving out deleted
    // rows and following moved rows to where their content lies. While visit runs, the values
    // below are those of that row. Without unreadable, a row that cannot be read ends the scan
    // with its failure.
    // Once every page is read, what was met is checked against what the table's definition
    // says it holds: as many rows as it counts, and each page its usage map names a data page
    // of the table. A file where a page was lost or overwritten passes neither; the failure
    // then names the file as damaged, after every row that could be met was visited.
    void run(const std::function<void()>& visit, const Unreadable& unreadable = {});

    // The rows met by the last run, the unreadable ones among them; while visit or unreadable
    // runs, the position of the current row in the table's order, from 1.
    std::size_t rowsMet() const { return rowsMet_; }
    // The number of rows the table's definition says it holds.
    std::size_t definedRows() const;
    // The pages the usage map names that held no data of the table in the last run.
    std::size_t foreignPages() const { return foreignPages_; }
    // Whether some row read by the last run has a place for the column (a bit in its null mask
    // and a slot for its value). A column added after every row was written has none; so has
    // a column whose place in the definition was changed by damage.
    bool hasPlaceInSomeRow(std::size_t column) const;
    // Whether the layout of the current row was read, so that its values can be asked for.
    bool entered() const { return entered_; }

    // Whether the row has no value in the column (for a yes/no column: whether it holds no).
    bool isNull(std::size_t column) const {
        const Place& place = places_[column];
        // A column added after the row was written has no bit in its null mask and no value.
        if (place.number >= rowColumns_ ||
            (mask_[place.number / 8] & 1u << place.number % 8) == 0) {
            return true;
        }
        return place.fixed ? place.order >= rowColumns_ - rowVariable_
                           : place.order >= rowVariable_;
    }
    // A Date/Time value as Access keeps it: days since 30 December 1899, the time as fraction.
    double dateValue(std::size_t column) const {
        const Bytes bytes = value(column);
        if (bytes.size != 8) {
            throw unreadableValue(column);
        }
        return std::bit_cast<double>(std::uint64_t{littleEndian32(bytes.data)} |
                                     std::uint64_t{littleEndian32(bytes.data + 4)} << 32);
    }
    // An Integer or Long Integer value.
    std::int32_t integerValue(std::size_t column) const;
    // A Text or Memo value in UTF-8, or nothing when the row has none.
    std::optional<std::string> text(std::size_t column) const;

    // The failure for the current row, with what is wrong with it.
    RowFailure damagedRow(std::string_view what) const;

private:
    // Where a column's value lies in a row: a fixed-length value at an offset behind the column
    // count, in every row written since the column was added (the order-th fixed column); a
    // variable-length value where the row's order-th entry of its table of offsets says.
    struct Place {
        unsigned int number; // its bit in the null mask
        bool fixed;
        unsigned int order;
        std::size_t offset; // fixed: from the start of the row
        std::size_t size;   // fixed
    };

    struct Bytes {
        const unsigned char* data;
        std::size_t size;
    };

    std::string part() const;
    bool isDataPageOfTable() const;
    void scanPage(std::uint32_t page, const std::function<void()>& visit,
                  const Unreadable& unreadable);
    void checkComplete() const;
    void followOverflow(RowExtent extent, const std::function<void()>& visit);
    void enter(RowExtent extent);
    // A value of the current row, checked to lie inside it.
    Bytes value(std::size_t column) const {
        const Place& place = places_[column];
        if (place.fixed) {
            if (place.offset + place.size > size_) {
                throw unreadableValue(column);
            }
            return {mdb_->pg_buf + start_ + place.offset, place.size};
        }
        return variableValue(place.order, column);
    }
    Bytes variableValue(unsigned int order, std::size_t column) const;
    void readVariableOffsets() const;
    RowFailure unreadableValue(std::size_t column) const;
    // The failure for a value of the current row that lies elsewhere in the file, damaged.
    RowFailure damagedValue(const std::string& what) const;
    std::string memo(std::size_t column, Bytes field) const;
    Bytes longValuePart(std::uint32_t pageRow, const std::string& what) const;
    std::string convert(const unsigned char* data, std::size_t size) const;

    const File& file_;
    MdbHandle* mdb_;
    std::string name_;
    unsigned long tablePage_;
    Table table_;
    bool jet3_;
    std::vector<Place> places_;

    // The row being visited: where it lies, how many columns and variable-length values it has,
    // where its null mask lies, and where its variable-length values start (read once a value
    // of them is asked for; the last entry is where the last value ends).
    std::uint32_t page_ = 0;
    int row_ = 0;
    int start_ = 0;
    std::size_t size_ = 0;
    unsigned int rowColumns_ = 0;
    unsigned int rowVariable_ = 0;
    const unsigned char* mask_ = nullptr;
    mutable std::vector<std::size_t> variableOffsets_;
    mutable bool offsetsRead_ = false;
    bool entered_ = false;

    // What the last run met, for the check against the definition.
    std::size_t rowsMet_ = 0;
    unsigned int mostColumns_ = 0;  // the most columns a row has
    unsigned int mostFixed_ = 0;    // the most fixed-length values
    unsigned int mostVariable_ = 0; // the most variable-length values
    std::size_t foreignPages_ = 0;
    std::uint32_t firstForeignPage_ = 0;
};

} // namespace wfb::mdb
