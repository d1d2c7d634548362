// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/failure.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace wfb {

int exitStatus(FailureKind kind) {
    // Each named kind maps to its sysexits status; other, and any value outside the enum, falls
    // through to 1.
    switch (kind) {
    case FailureKind::usage:
        return exitUsage;
    case FailureKind::inputMissing:
        return exitNoInput;
    case FailureKind::temporary:
        return exitTempFail;
    case FailureKind::configuration:
        return exitConfig;
    case FailureKind::other:
        break;
    }
    return exitFailure;
}

FailureKind failureKindOf(int status) {
    // Reverses exitStatus for the four sysexits values. Every other status, 0 and 1 included,
    // gives other.
    switch (status) {
    case exitUsage:
        return FailureKind::usage;
    case exitNoInput:
        return FailureKind::inputMissing;
    case exitTempFail:
        return FailureKind::temporary;
    case exitConfig:
        return FailureKind::configuration;
    default:
        return FailureKind::other;
    }
}

// Rethrows the stored exception to sort it by type. Failure must be caught first, because it
// derives from std::runtime_error and would otherwise fall into the std::exception branch. Its
// message was already redacted when it was built, while other messages are redacted here.
Report reportOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Failure& f) {
        return {f.what(), f.kind()};
    } catch (const std::bad_alloc&) {
        return {"Nicht genug Speicher", FailureKind::other};
    } catch (const std::exception& e) {
        return {redacted(e.what()), FailureKind::other};
    } catch (...) {
        return {"Unbekannter Fehler", FailureKind::other};
    }
}

std::string systemReason(int error) {
    // Common errno values get a fixed German wording; EACCES and EPERM share one, and so do EMFILE
    // and ENFILE.
    switch (error) {
    case ENOENT:
        return "Datei oder Verzeichnis nicht gefunden";
    case EACCES:
    case EPERM:
        return "Zugriff verweigert";
    case EISDIR:
        return "Es ist ein Verzeichnis";
    case ENOTDIR:
        return "Ein Teil des Pfades ist kein Verzeichnis";
    case ENAMETOOLONG:
        return "Der Name ist zu lang";
    case ELOOP:
        return "Zu viele symbolische Verknüpfungen";
    case EROFS:
        return "Das Dateisystem ist nur lesbar";
    case ENOSPC:
        return "Kein Platz mehr auf dem Gerät";
    case EDQUOT:
        return "Das Speicherkontingent ist erschöpft";
    case EIO:
        return "Ein-/Ausgabefehler";
    case ENOEXEC:
        return "Das Programm hat kein ausführbares Format";
    case ETXTBSY:
        return "Die Datei wird gerade beschrieben";
    case EMFILE:
    case ENFILE:
        return "Zu viele offene Dateien";
    case ENOMEM:
        return "Nicht genug Speicher";
    default:
        // Any other value falls back to strerror followed by the number, as in "... (Fehler 71)".
        return std::string(std::strerror(error)) + " (Fehler " + std::to_string(error) + ")";
    }
}

std::string quoted(const std::string& text) {
    // Wraps the text in German low and high quotes; the text itself is left unchanged.
    return "„" + text + "“";
}

} // namespace wfb
