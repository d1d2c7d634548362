// SPDX-License-Identifier: GPL-3.0-or-later
// Composes the birthday list from the database given on the command line, the way the program
// does at start-up, and prints how many rows it found and how long that took. Used by
// scripts/leistung (and scripts/bench-birthdays), which time it against a plain mdb-export of the
// same table.
//
//   wfb_birthday_bench DATABASE [YYYY-MM-DD] [--list]
//
// DATABASE is an Access file, or "odbc:" and a connection string for the table u_fahrer on a
// database server (scripts/leistung times that against psql's export of the same columns). With
// WFB_BENCH_EVERY_ROW set, the source hands over every active employee and the program picks
// the day's (as for a driver without ODBC's date functions).
//
// --list writes the list's lines (UTF-8, CR LF) to standard output after the figures.

#include "access/employees.h"
#include "birthdays/birthdays.h"
#include "odbc/employees.h"
#include "system/failure.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A source read row by row, never narrowed to the day by the server.
class EveryRow : public wfb::EmployeeSource {
public:
    explicit EveryRow(std::unique_ptr<wfb::EmployeeSource> source) : source_(std::move(source)) {}
    void employees(const Wanted& wanted, const Take& take) const override {
        source_->employees(wanted, take);
    }

private:
    std::unique_ptr<wfb::EmployeeSource> source_;
};

} // namespace

int main(int argc, char** argv) {
    const bool printList = argc > 2 && std::string_view(argv[argc - 1]) == "--list";
    const int positional = printList ? argc - 1 : argc;
    if (positional < 2 || positional > 3) {
        std::fprintf(stderr, "usage: %s DATABASE [YYYY-MM-DD] [--list]\n", argv[0]);
        return 2;
    }
    wfb::Date date = wfb::localToday();
    if (positional == 3 &&
        std::sscanf(argv[2], "%d-%d-%d", &date.year, &date.month, &date.day) != 3) {
        std::fprintf(stderr, "not a date: %s\n", argv[2]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string list;
    std::size_t count = 0;
    try {
        const std::string_view database = argv[1];
        std::unique_ptr<wfb::EmployeeSource> employees;
        if (database.starts_with("odbc:")) {
            employees = std::make_unique<wfb::odbc::OdbcEmployees>(
                wfb::odbc::ServerSettings{std::string(database.substr(5)), {}, "u_fahrer", 30, {}});
        } else {
            employees = std::make_unique<wfb::mdb::AccessEmployees>(argv[1], "");
        }
        if (std::getenv("WFB_BENCH_EVERY_ROW") != nullptr) {
            employees = std::make_unique<EveryRow>(std::move(employees));
        }
        const std::vector<wfb::Employee> birthdays = wfb::birthdaysOn(*employees, date, {});
        count = birthdays.size();
        for (const std::string& line : wfb::listLines(birthdays, date, {})) {
            list += line;
            list += "\r\n";
        }
    } catch (const wfb::Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    std::printf("rows=%zu bytes=%zu ms=%.1f\n", count, list.size(), elapsed.count());
    if (printList) {
        std::fwrite(list.data(), 1, list.size(), stdout);
    }
    return 0;
}
