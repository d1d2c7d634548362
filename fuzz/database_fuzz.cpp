// SPDX-License-Identifier: GPL-3.0-or-later
// The database layer over arbitrary bytes as an Access file: opening it and composing the list
// of a fixed day must end in a list or in a Failure, never in a crash or a hang.

#include "access/employees.h"
#include "birthdays/birthdays.h"
#include "fuzz_check.h"
#include "system/failure.h"

#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bytes as a file in memory, opened through its path like any database.
    const int fd = ::memfd_create("wfb-fuzz.mdb", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    for (std::size_t written = 0; written < size;) {
        const ssize_t n = ::write(fd, data + written, size - written);
        FUZZ_CHECK(n > 0);
        written += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    for (const wfb::Date today : {wfb::Date{2026, 12, 11}, wfb::Date{2028, 2, 29}}) {
        try {
            const wfb::mdb::AccessEmployees employees(path, "");
            const std::vector<wfb::Employee> birthdays = wfb::birthdaysOn(employees, today, {});
            const std::vector<std::string> lines = wfb::listLines(birthdays, today, {});
            FUZZ_CHECK(birthdays.empty() ? lines.size() == 1 && lines[0] == wfb::emptyDayLine
                                         : lines.size() == 2 * birthdays.size());
            for (const wfb::Employee& employee : birthdays) {
                FUZZ_CHECK(
                    wfb::celebratesOn(employee.pick, today, wfb::LeapDayRule::only29February));
            }
        } catch (const wfb::Failure& failure) {
            FUZZ_CHECK(*failure.what() != '\0');
        }
    }
    ::close(fd);
    return 0;
}
