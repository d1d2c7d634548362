// SPDX-License-Identifier: GPL-3.0-or-later
#include "delivery/sentday.h"

#include "system/failure.h"
#include "system/files.h"
#include "system/paths.h"

#include <cerrno>

namespace wfb {
namespace {

// Far more than one date with its line end: anything bigger is no file of ours.
constexpr std::size_t maxSentDayFileSize = 4096;

} // namespace

std::string sentDayPath(const std::string& executable) {
    return replaceExtension(executable, ".gesendet");
}

std::optional<Date> readSentDay(const std::string& path) {
    std::string content;
    if (const FileError error = readWholeFile(path, content, maxSentDayFileSize)) {
        // Nothing there yet, also at the end of a link that leads nowhere yet (a package's data
        // folder before the first send).
        if (error.absent || error.code == ENOENT) {
            return std::nullopt;
        }
        throw Failure("Der zuletzt versandte Tag kann nicht gelesen werden: Die Datei " +
                      quoted(path) + " kann nicht gelesen werden: " + error.reason);
    }
    const auto first = content.find_first_not_of(" \t\r\n");
    const auto last = content.find_last_not_of(" \t\r\n");
    const std::string_view text = first == std::string::npos
                                      ? std::string_view()
                                      : std::string_view(content).substr(first, last - first + 1);
    const std::optional<Date> day = parseIsoDate(text);
    if (!day) {
        throw Failure("Der zuletzt versandte Tag kann nicht gelesen werden: Die Datei " +
                      quoted(path) +
                      " enthält kein Datum der Form JJJJ-MM-TT. Nachgeholt wird nichts, bis sie "
                      "ein Datum enthält oder gelöscht ist");
    }
    return day;
}

void recordSentDay(const std::string& path, const Date& day) {
    if (const FileError error = replaceWholeFile(path, isoDate(day) + "\n")) {
        throw Failure("Der versandte Tag kann nicht vermerkt werden: Die Datei " + quoted(path) +
                      " kann nicht geschrieben werden: " + error.reason);
    }
}

} // namespace wfb
