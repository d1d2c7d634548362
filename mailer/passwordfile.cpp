// SPDX-License-Identifier: GPL-3.0-or-later
#include "passwordfile.h"

#include "system/failure.h"

#include <cstdio>
#include <sys/stat.h>

namespace wfb::mailer {

// Read by others is judged on the world-read bit alone, since group read is allowed; a write bit
// for either the group or others counts, because only the owner may write.
void checkPasswordFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return;
    }
    const bool othersRead = (status.st_mode & S_IROTH) != 0;
    const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!othersRead && !othersWrite) {
        return;
    }
    char mode[8];
    // Only the permission bits are printed, as four octal digits: a regular file with mode 0100644
    // shows as "0644", which fits the 8-byte buffer with its terminator.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    const std::string who = othersRead && othersWrite ? "von allen lesbar und von anderen als "
                                                        "ihrem Besitzer beschreibbar"
                            : othersRead              ? "von allen lesbar"
                                         : "von anderen als ihrem Besitzer beschreibbar";
    // The path is quoted twice, as the file at fault and in the chmod 640 that clears both faults;
    // the kind is configuration.
    throw Failure("Das Kennwort (Eintrag „Pass“ im Abschnitt [SMTP]) wird nicht verwendet: Die "
                  "Einstellungsdatei " +
                      quoted(path) + " ist " + who + " (Rechte " + mode +
                      "). Nur ihr Besitzer und ihre Gruppe dürfen sie lesen, nur ihr Besitzer "
                      "schreiben: chmod 640 " +
                      quoted(path),
                  FailureKind::configuration);
}

} // namespace wfb::mailer
