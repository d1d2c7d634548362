// SPDX-License-Identifier: GPL-3.0-or-later
#include "access/file.h"

#include "access/rows.h"
#include "system/files.h"
#include "system/paths.h"
#include "system/strings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wfb::mdb {
namespace {

// The first bytes of every Access file: the page type of page 0, then the engine's signature.
constexpr std::size_t headerSize = 0x15;
// The signature is 20 bytes with zeros inside it, so the view is given its length; a plain literal
// would end at its first zero byte.
constexpr std::string_view jetSignature("\x00\x01\x00\x00Standard Jet DB\x00", 20);
constexpr std::string_view aceSignature("\x00\x01\x00\x00Standard ACE DB\x00", 20);
// The version byte follows the 20 signature bytes at offset 20, so the 21-byte header holds
// exactly signature and version.
constexpr std::size_t versionOffset = 0x14;

// Page 2 holds the definition of MSysObjects, the table of all objects.
constexpr unsigned long catalogTablePage = 2;

// A failure of opening; its kind stays other unless a caller names one.
Failure cannotOpen(const std::string& path, const std::string& reason,
                   FailureKind kind = FailureKind::other) {
    return Failure("Die Datenbank " + quoted(path) + " kann nicht geöffnet werden: " + reason,
                   kind);
}

// A system error while opening counts as an input missing, like a file that cannot be opened at
// all.
Failure cannotOpen(const std::string& path, int error) {
    return cannotOpen(path, systemReason(error), FailureKind::inputMissing);
}

// Whether a file (not a directory) lies at the path.
bool fileExists(const std::string& path) {
    // A path where stat fails for any reason counts as no file; openDatabase then tries the second
    // place.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// What is wrong at a path where no file lies.
std::string missing(const std::string& path) {
    struct stat status {};
    // Reached only where no file lies, so a path that stat accepts here must be a directory.
    if (::stat(path.c_str(), &status) == 0) {
        return "ist ein Verzeichnis, keine Datei";
    }
    // errno is kept at once, before anything else can change it.
    const int error = errno;
    // ENOTDIR means a part of the path is a file, which is reported like an absent file.
    if (error == ENOENT || error == ENOTDIR) {
        return "wurde nicht gefunden";
    }
    return "ist nicht zugänglich: " + systemReason(error);
}

} // namespace

// Both texts are validated first because g_utf8_casefold needs valid UTF-8; after folding, "Ä" and
// "ä" give the same bytes, so one strcmp decides.
bool sameAccessName(const char* a, std::string_view b) {
    if (!g_utf8_validate(a, -1, nullptr) ||
        !g_utf8_validate(b.data(), static_cast<gssize>(b.size()), nullptr)) {
        return false;
    }
    gchar* foldedA = g_utf8_casefold(a, -1);
    gchar* foldedB = g_utf8_casefold(b.data(), static_cast<gssize>(b.size()));
    const bool same = std::strcmp(foldedA, foldedB) == 0;
    g_free(foldedA);
    g_free(foldedB);
    return same;
}

namespace {

// Types of the objects in MSysObjects, in its column Type (the flags above them left off).
constexpr int objectTypeMask = 0x7F;
// The column Id of MSysObjects: for a table, the page of its definition in the lower 24 bits.
constexpr std::uint32_t objectPageMask = 0x00FFFFFF;

const char* const catalogUnreadable =
    "Das Verzeichnis ihrer Tabellen (MSysObjects) ist nicht lesbar";

} // namespace

// When /dev/null cannot be opened, nothing is redirected and libmdb's output stays visible. The
// "e" mode opens it close-on-exec.
QuietLibrary::QuietLibrary() : nowhere_(std::fopen("/dev/null", "we")) {
    // The standard streams are variables of the C library that may be set.
    if (nowhere_ != nullptr) {
        // Flushing first keeps the order: what the program wrote before the quiet span appears
        // before what it writes after.
        std::fflush(stdout);
        out_ = stdout;
        err_ = stderr;
        stdout = nowhere_;
        stderr = nowhere_;
    }
}

// Objects nest: an inner one saves the outer one's nowhere_ and gives it back, so destruction in
// reverse order restores the real streams last. The stream is closed only after none of stdout and
// stderr points to it.
QuietLibrary::~QuietLibrary() {
    if (nowhere_ != nullptr) {
        stdout = out_;
        stderr = err_;
        std::fclose(nowhere_);
    }
}

// The header is checked with a plain read before libmdb sees the file; the inner block closes the
// descriptor before mdb_open.
File::File(std::string path) : path_(std::move(path)) {
    std::size_t pageSize = 0;
    {
        FileDescriptor fd;
        struct stat status {};
        if (const FileError error = openForReading(path_, fd, status)) {
            throw cannotOpen(path_, error.reason, FailureKind::inputMissing);
        }
        char header[headerSize] = {};
        const ssize_t n = ::pread(fd.get(), header, sizeof header, 0);
        if (n < 0) {
            throw cannotOpen(path_, errno);
        }
        // A file shorter than the header gives fewer bytes; n says how many.
        const std::string_view start(header, static_cast<std::size_t>(n));
        const bool hasSignature =
            start.starts_with(jetSignature) || start.starts_with(aceSignature);
        // A non-empty file shorter than 21 bytes whose bytes begin a signature is a cut file, not
        // a foreign one: a 20-byte file holding a whole signature but no version byte reports "nur
        // 20 Bytes".
        const bool cutShort = !start.empty() && start.size() < headerSize &&
                              (jetSignature.starts_with(start.substr(0, jetSignature.size())) ||
                               aceSignature.starts_with(start.substr(0, aceSignature.size())));
        // Tested before the other cases because an empty view would begin every signature.
        if (start.empty()) {
            throw Failure("Die Datenbank " + quoted(path_) + " ist leer");
        }
        if (cutShort) {
            throw damaged("Sie ist unvollständig (nur " + std::to_string(n) + " Bytes)");
        }
        if (!hasSignature) {
            throw Failure("Die Datei " + quoted(path_) + " ist keine Access-Datenbank");
        }
        pageSize = header[versionOffset] == MDB_VER_JET3 ? 2048 : 4096;
        const auto size = static_cast<unsigned long long>(status.st_size);
        // The file must be whole pages, at least one: 3 × 4096 + 100 bytes is damaged. Every later
        // page number is compared with the count derived here.
        if (size < pageSize || size % pageSize != 0) {
            throw damaged("Sie ist unvollständig: " + std::to_string(size) +
                          " Bytes sind keine ganze Zahl von Seiten zu " + std::to_string(pageSize) +
                          " Bytes");
        }
        pageCount_ = static_cast<std::uint32_t>(size / pageSize);
    }

    // libmdb opens the file only after the header and size passed.
    handle_.reset(mdb_open(path_.c_str(), MDB_NOFLAGS));
    if (!handle_) {
        throw cannotOpen(path_, "Das Dateiformat oder seine Version ist nicht lesbar");
    }
    // libmdb's page size must match the one from the version byte, or page numbers and pageCount_
    // would count in different units.
    if (static_cast<std::size_t>(handle_->fmt->pg_size) != pageSize) {
        throw cannotOpen(path_, "Die Version des Dateiformats ist nicht lesbar");
    }
    const char* charset = mdb_target_charset(handle_.get());
    charset_ = charset != nullptr ? charset : "UTF-8";

    // Last, because reading the catalog needs the handle, the page count and the character set.
    readCatalog();
}

// The catalog: the rows of MSysObjects that are tables or linked tables, with their names and
// the pages of their definitions.
void File::readCatalog() {
    // An entry for MSysObjects is built by hand at its fixed page, so RowScan can read it without
    // libmdb's catalog reader.
    MdbCatalogEntry objects{};
    objects.mdb = handle_.get();
    std::snprintf(objects.object_name, sizeof objects.object_name, "MSysObjects");
    objects.object_type = MDB_TABLE;
    objects.table_pg = catalogTablePage;
    RowScan scan(*this, objects);
    // Each of the catalog columns must exist with exactly its type, or the file is damaged.
    const auto column = [&](std::string_view name, int type) {
        const std::optional<std::size_t> found = scan.findColumn(name);
        if (!found || scan.column(*found).col_type != type) {
            throw damaged(std::string(catalogUnreadable) + ": Die Spalte " +
                          quoted(std::string(name)) + " fehlt oder hat einen anderen Typ");
        }
        return *found;
    };
    const std::size_t id = column("Id", MDB_LONGINT);
    const std::size_t name = column("Name", MDB_TEXT);
    const std::size_t type = column("Type", MDB_INT);
    scan.run([&] {
        // Rows without a type or a name cannot be looked up and are passed over.
        if (scan.isNull(type) || scan.isNull(name)) {
            return;
        }
        const int objectType = scan.integerValue(type) & objectTypeMask;
        if (objectType != MDB_TABLE && objectType != MDB_LINKED_TABLE) {
            return;
        }
        // A name that cannot be read becomes empty and matches no table name of the program.
        const std::string objectName = scan.text(name).value_or(std::string());
        auto entry = std::make_unique<MdbCatalogEntry>();
        entry->mdb = handle_.get();
        // A name too long for the entry is cut where a character ends.
        const gchar* end = nullptr;
        // end marks where valid UTF-8 stops within the first MDB_MAX_OBJ_NAME bytes, so the copy
        // below never splits a character; bytes after an invalid one are dropped too.
        g_utf8_validate(
            objectName.data(),
            static_cast<gssize>(std::min(objectName.size(), std::size_t{MDB_MAX_OBJ_NAME})), &end);
        std::snprintf(entry->object_name, sizeof entry->object_name, "%.*s",
                      static_cast<int>(end - objectName.data()), objectName.data());
        entry->object_type = objectType;
        // Without an Id the definition is missing, which reading the table reports.
        entry->table_pg = scan.isNull(id)
                              ? 0
                              : static_cast<std::uint32_t>(scan.integerValue(id)) & objectPageMask;
        // Each entry lives on the heap, so its address stays put as the vector grows.
        catalog_.push_back(std::move(entry));
    });
}

// A character that cannot be converted becomes "?"; when conversion fails entirely, the text
// becomes one "?" per byte.
std::string File::toUtf8(const char* text) const {
    if (equalIgnoringCase(charset_, "UTF-8") || equalIgnoringCase(charset_, "UTF8")) {
        return text;
    }
    gsize written = 0;
    gchar* converted = g_convert_with_fallback(text, -1, "UTF-8", charset_.c_str(), "?", nullptr,
                                               &written, nullptr);
    if (converted == nullptr) {
        return std::string(std::strlen(text), '?');
    }
    std::string result(converted, written);
    g_free(converted);
    return result;
}

// The first table in catalog order wins; linked tables are never returned.
MdbCatalogEntry* File::findTable(std::string_view name) const {
    for (const auto& entry : catalog_) {
        if (entry->object_type == MDB_TABLE && sameAccessName(entry->object_name, name)) {
            return entry.get();
        }
    }
    return nullptr;
}

bool File::hasLinkedTable(std::string_view name) const {
    return std::any_of(catalog_.begin(), catalog_.end(), [&](const auto& entry) {
        return entry->object_type == MDB_LINKED_TABLE && sameAccessName(entry->object_name, name);
    });
}

Table File::readTable(MdbCatalogEntry& entry) const {
    const std::string name = entry.object_name;
    const std::string definition = "Die Definition der Tabelle " + quoted(name);
    if (entry.table_pg == 0) {
        throw damaged(definition + " fehlt");
    }
    // libmdb reads a page right behind the end of the file as zeros, without complaint: check
    // the pages of the definition, each naming the next, and the page of the usage map first.
    const MdbFormatConstants& format = *handle_->fmt;
    std::uint32_t page = static_cast<std::uint32_t>(entry.table_pg);
    std::uint32_t usageMap = 0;
    // A chain longer than the file has pages must visit a page twice: in a file of 10 pages, a
    // chain 5, 7, 5 … fails on its eleventh read.
    for (std::uint32_t seen = 0; page != 0; ++seen) {
        if (seen == pageCount_) {
            throw damaged(definition + " verweist im Kreis");
        }
        readPage(page, definition);
        if (seen == 0) {
            // Only the first page's type is checked.
            if (handle_->pg_buf[0] != MDB_PAGE_TABLE) {
                throw damaged(definition + " ist nicht lesbar: Seite " + std::to_string(page) +
                              " hält keine Tabellendefinition");
            }
            // The pointer names page and row: 0x0C03 means row 3 of page 12.
            usageMap = littleEndian32(handle_->pg_buf + format.tab_usage_map_offset);
            if ((usageMap >> 8) >= pageCount_) {
                throw beyondEnd("Die Seitenliste der Tabelle " + quoted(name), usageMap >> 8);
            }
        }
        // Every definition page names the next at offset 4; zero ends the chain.
        page = littleEndian32(handle_->pg_buf + 4);
    }
    // checkMapRow uses the second buffer, so the page buffer is left to mdb_read_table.
    checkMapRow(usageMap, "Die Seitenliste der Tabelle " + quoted(name));
    Table table(mdb_read_table(&entry));
    if (!table) {
        throw damaged(definition + " ist nicht lesbar");
    }
    // mdb_read_table fills usage_map, which is checked before any row is read through it.
    checkUsageMap(*table, name);
    // The column count is bounded before libmdb reads that many columns, and the columns read must
    // match it.
    if (table->num_cols == 0 || table->num_cols > MDB_MAX_COLS ||
        mdb_read_columns(table.get()) == nullptr || table->columns->len != table->num_cols) {
        throw damaged("Die Spalten der Tabelle " + quoted(name) + " sind nicht lesbar");
    }
    checkColumns(*table, name);
    return table;
}

// The columns of a definition each have a place of their own: a number (their bit in a row's
// null mask), and either a slot among the variable-length values or bytes among the fixed-length
// ones that no other column shares. A definition where two columns share one was changed by
// damage: its rows would be read with one column's values in another's place, or none.
void File::checkColumns(const MdbTableDef& table, std::string_view name) const {
    std::vector<int> numbers;
    std::vector<int> slots;
    std::vector<std::pair<int, int>> fixedBytes;
    for (guint i = 0; i < table.columns->len; ++i) {
        const auto& column = *static_cast<const MdbColumn*>(g_ptr_array_index(table.columns, i));
        numbers.push_back(column.col_num);
        if (column.is_fixed != 0) {
            if (column.col_size > 0) {
                // Fixed bytes are half-open ranges; columns without size take no bytes.
                fixedBytes.emplace_back(column.fixed_offset, column.fixed_offset + column.col_size);
            }
        } else {
            slots.push_back(column.var_col_num);
        }
    }
    std::ranges::sort(numbers);
    std::ranges::sort(slots);
    std::ranges::sort(fixedBytes);
    // After sorting, equal neighbours mean two columns share a number or a slot.
    bool overlap = std::ranges::adjacent_find(numbers) != numbers.end() ||
                   std::ranges::adjacent_find(slots) != slots.end();
    for (std::size_t i = 1; i < fixedBytes.size(); ++i) {
        // Sorted by start, a range overlaps when it starts before the previous one ends: (0,4) and
        // (2,6) clash, (0,4) and (4,8) do not.
        overlap = overlap || fixedBytes[i].first < fixedBytes[i - 1].second;
    }
    if (overlap) {
        throw damaged("Die Definition der Tabelle " + quoted(std::string(name)) +
                      " gibt zwei Spalten denselben Platz in ihren Zeilen");
    }
}

// A map of pages lies in a row of another page; the number of that page and row name it.
void File::checkMapRow(std::uint32_t pageRow, const std::string& what) const {
    // The upper 24 bits give the page, the low 8 bits the row.
    readOtherPage(pageRow >> 8, what);
    if (!findRow(handle_->alt_pg_buf, static_cast<int>(pageRow & 0xFF))) {
        throw damaged(what + " liegt nicht in Zeile " + std::to_string(pageRow & 0xFF) +
                      " der Seite " + std::to_string(pageRow >> 8));
    }
}

// The usage map lists the pages that hold a table's rows: either as a bitmap of pages from a
// first page on, or as a list of pages that hold such bitmaps.
void File::checkUsageMap(const MdbTableDef& table, std::string_view name) const {
    const unsigned char* map = table.usage_map;
    const std::size_t size = table.map_sz;
    const auto outside = [&](std::uint32_t page) {
        return beyondEnd("Ein Teil der Tabelle " + quoted(std::string(name)), page);
    };
    if (map == nullptr || size < 1) {
        throw damaged("Die Tabelle " + quoted(std::string(name)) + " hat keine Seitenliste");
    }
    // Form 0: bytes 1 to 4 name a first page, each following bit one page after it; under five
    // bytes there is no page to check.
    if (map[0] == 0) {
        if (size < 5) {
            return;
        }
        const std::uint32_t first = littleEndian32(map + 1);
        for (std::size_t bit = 0; bit < (size - 5) * 8; ++bit) {
            if ((map[5 + bit / 8] & (1u << (bit % 8))) != 0) {
                // Computed in 64 bits so a first page near the top of the 32-bit range plus the
                // bit number does not wrap into a small, valid-looking page.
                const std::uint64_t page = std::uint64_t{first} + bit;
                if (page >= pageCount_) {
                    throw outside(static_cast<std::uint32_t>(page));
                }
            }
        }
    } else if (map[0] == 1) {
        // Form 1: four-byte page numbers from byte 1; an incomplete last group is not read.
        for (std::size_t at = 1; at + 4 <= size; at += 4) {
            const std::uint32_t page = littleEndian32(map + at);
            if (page >= pageCount_) {
                throw outside(page);
            }
        }
    } else {
        throw damaged("Die Seitenliste der Tabelle " + quoted(std::string(name)) +
                      " hat eine unbekannte Form (" + std::to_string(map[0]) + ")");
    }
}

void File::readPage(std::uint32_t page, const std::string& what) const {
    if (page >= pageCount_) {
        throw beyondEnd(what, page);
    }
    // libmdb answers with the number of bytes read; anything short of a page is a failure.
    if (mdb_read_pg(handle_.get(), page) != handle_->fmt->pg_size) {
        throw damaged(what + " liegt auf Seite " + std::to_string(page) + ", die nicht lesbar ist");
    }
}

void File::readOtherPage(std::uint32_t page, const std::string& what) const {
    if (page >= pageCount_) {
        throw beyondEnd(what, page);
    }
    if (mdb_read_alt_pg(handle_.get(), page) != handle_->fmt->pg_size) {
        throw damaged(what + " liegt auf Seite " + std::to_string(page) + ", die nicht lesbar ist");
    }
}

std::optional<RowExtent> File::findRow(const unsigned char* buffer, int row) const {
    const int offsets = handle_->fmt->row_count_offset;
    const int pageSize = static_cast<int>(handle_->fmt->pg_size);
    // The offset table starts two bytes after row_count_offset, two bytes per row; its entry must
    // lie inside the page.
    if (row < 0 || offsets + 2 + 2 * (row + 1) > pageSize) {
        return std::nullopt;
    }
    // The flag bits are masked off before the offset is used.
    const int start = littleEndian16(buffer + offsets + 2 + 2 * row) & rowOffsetMask;
    // Rows fill the page from its end: row 0 ends at the page end, row n where row n−1 starts. Row
    // 1's entry lies at offsets + 4, its end at offsets + 2.
    const int end =
        row == 0 ? pageSize : littleEndian16(buffer + offsets + 2 * row) & rowOffsetMask;
    if (start > end || end > pageSize) {
        return std::nullopt;
    }
    return RowExtent{start, static_cast<std::size_t>(end - start)};
}

// Static, so the text can be built without a File.
std::string File::beyondEndDetail(const std::string& what, std::uint32_t page) {
    return what + " liegt auf Seite " + std::to_string(page) +
           " hinter dem Ende der Datei; sie ist zu kurz";
}

Failure File::beyondEnd(const std::string& what, std::uint32_t page) const {
    return damaged(beyondEndDetail(what, page));
}

Failure File::damaged(const std::string& detail) const {
    return Failure("Die Datenbank " + quoted(path_) + " ist beschädigt: " + detail);
}

std::unique_ptr<File> openDatabase(const std::string& configured,
                                   const std::string& programDirectory) {
    std::string path = configured;
    // The second place is tried only when no file lies at the configured path.
    if (!fileExists(path) && !programDirectory.empty()) {
        std::string besideProgram = programDirectory;
        if (!besideProgram.ends_with('/')) {
            besideProgram += '/';
        }
        besideProgram += fileNameOfAnyPath(path); // a path from Windows too
        // A configured path already beside the program is not tried twice; the check below reports
        // it.
        if (besideProgram != path) {
            if (!fileExists(besideProgram)) {
                // Both places are named: whether the configured one is absent or unreadable, and
                // what is wrong beside the program.
                const FileError atPath = checkReadable(path);
                throw Failure("Die Datenbank " + quoted(path) +
                                  (atPath.absent
                                       ? " fehlt"
                                       : " kann nicht gelesen werden (" + atPath.reason + ")") +
                                  ", und auch " + quoted(besideProgram) + " (neben dem Programm) " +
                                  missing(besideProgram),
                              FailureKind::inputMissing);
            }
            path = std::move(besideProgram);
        }
    }
    if (!fileExists(path)) {
        throw Failure("Die Datenbank " + quoted(path) + " " + missing(path),
                      FailureKind::inputMissing);
    }
    // libmdb stays silent while the File is opened and its catalog read.
    const QuietLibrary quiet;
    return std::make_unique<File>(path);
}

} // namespace wfb::mdb
