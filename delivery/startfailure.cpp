// SPDX-License-Identifier: GPL-3.0-or-later
#include "delivery/startfailure.h"

#include "delivery/mailerprocess.h"
#include "system/failure.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace wfb {
namespace {

// The first bytes of the file, as much as exec looks at; empty when it cannot be read.
std::string fileStart(const std::string& path, std::size_t most) {
    // The buffer is sized for the most asked and cut to what pread returned, so a short file gives
    // a short string and any failure an empty one.
    std::string start(most, '\0');
    // O_NONBLOCK keeps open from hanging on a FIFO at the path; fstat then lets only a regular
    // file be read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    struct stat info {};
    ssize_t n = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        do {
            // pread reads from offset 0 whatever the descriptor's position; a single successful
            // call is taken, so a short read just yields fewer bytes.
            n = ::pread(fd, start.data(), most, 0);
        } while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    start.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return start;
}

// The first line of a script, "#!" and interpreter: the interpreter as exec takes it (up to the
// first blank; a CR stays part of the name) and whether the line ends in CR LF.
struct Shebang {
    // Set for any start with "#!", even when no name follows; callers tell that case apart by an
    // empty interpreter.
    bool present = false;
    std::string line;        // the line as it is shown, without CR and LF
    std::string interpreter; // without a CR at its end
    bool crlf = false;       // the line ends in CR LF
    bool crInName = false;   // exec looks for the interpreter's name with a CR at its end
};

Shebang shebangOf(const std::string& start) {
    Shebang shebang;
    if (!start.starts_with("#!")) {
        return shebang;
    }
    shebang.present = true;
    // Only the first line counts; without a newline among the bytes read, the whole start is the
    // line.
    std::string line = start.substr(0, start.find('\n'));
    shebang.crlf = line.ends_with('\r');
    // Blanks after "#!" are skipped: "#! /bin/sh -e" yields the interpreter "/bin/sh".
    const auto from = line.find_first_not_of(" \t", 2);
    if (from != std::string::npos) {
        // The name ends at the next blank or tab, or at the line's end; in a CR LF file
        // "#!/bin/sh\r" gives "/bin/sh\r", so crInName is set before the CR is stripped.
        std::string name = line.substr(from, line.find_first_of(" \t", from) - from);
        shebang.crInName = name.ends_with('\r');
        while (name.ends_with('\r')) {
            name.pop_back();
        }
        shebang.interpreter = name;
    }
    // The CR is stripped from the shown line only after the name was taken, so messages quote the
    // line without it.
    while (line.ends_with('\r')) {
        line.pop_back();
    }
    shebang.line = line;
    return shebang;
}

bool isElf(const std::string& start) {
    return start.starts_with("\x7f"
                             "ELF");
}

// The program loader an ELF program asks for (PT_INTERP), empty when it names none.
std::string elfLoader(const std::string& path, const std::string& start) {
    // Bytes too few to hold the identification cannot tell their class, so they name no loader.
    if (!isElf(start) || start.size() < EI_NIDENT) {
        return {};
    }
    // Headers are copied only from the bytes already read; a table lying beyond them ends the
    // lookup instead of reading further.
    const auto read = [&](std::size_t offset, void* to, std::size_t size) {
        // Written as a subtraction so that offset plus size cannot overflow.
        if (offset > start.size() || start.size() - offset < size) {
            return false;
        }
        std::memcpy(to, start.data() + offset, size);
        return true;
    };
    const auto loaderAt = [&](std::size_t offset, std::size_t size) -> std::string {
        // An empty or implausibly long interpreter segment is ignored; 4096 bounds the extra read.
        if (size == 0 || size > 4096) {
            return {};
        }
        // The loader's name may lie past the bytes already read, so the file is read again up to
        // the segment's end.
        std::string loader = fileStart(path, offset + size);
        if (loader.size() < offset + size) {
            return {};
        }
        loader = loader.substr(offset, size);
        // The segment holds a NUL-terminated path, so the name ends at its first NUL.
        return loader.substr(0, loader.find('\0'));
    };
    // The class byte selects the 64- or 32-bit layout; any other value names no loader.
    if (start[EI_CLASS] == ELFCLASS64) {
        Elf64_Ehdr header{};
        if (!read(0, &header, sizeof header)) {
            return {};
        }
        // At most 64 program headers are examined, which bounds the work for a damaged e_phnum.
        for (std::size_t i = 0; i < header.e_phnum && i < 64; ++i) {
            Elf64_Phdr segment{};
            if (!read(header.e_phoff + i * sizeof segment, &segment, sizeof segment)) {
                return {};
            }
            if (segment.p_type == PT_INTERP) {
                return loaderAt(segment.p_offset, segment.p_filesz);
            }
        }
    } else if (start[EI_CLASS] == ELFCLASS32) {
        Elf32_Ehdr header{};
        if (!read(0, &header, sizeof header)) {
            return {};
        }
        for (std::size_t i = 0; i < header.e_phnum && i < 64; ++i) {
            Elf32_Phdr segment{};
            if (!read(header.e_phoff + i * sizeof segment, &segment, sizeof segment)) {
                return {};
            }
            if (segment.p_type == PT_INTERP) {
                return loaderAt(segment.p_offset, segment.p_filesz);
            }
        }
    }
    return {};
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string crlfAdvice() {
    return "Die erste Zeile endet mit CR LF (Windows-Zeilenende), und das CR am Ende gehört für "
           "das System zum Namen des Interpreters. Die Datei braucht Unix-Zeilenenden (LF), etwa "
           "mit „dos2unix“ umgewandelt";
}

// Used for ENOENT on a file that exists, so the missing piece is sought inside it: first a "#!"
// line, then an ELF loader, else only the system's reason.
std::string missingInterpreter(const std::string& path) {
    const std::string start = fileStart(path, 4096);
    const Shebang shebang = shebangOf(start);
    if (shebang.present && shebang.interpreter.empty()) {
        return "Die erste Zeile der Datei („" + shebang.line + "“) nennt keinen Interpreter";
    }
    if (shebang.present) {
        const std::string named = "Die Datei ist da, aber der Interpreter " +
                                  quoted(shebang.interpreter) + ", den ihre erste Zeile („" +
                                  shebang.line + "“) nennt, ";
        // The CR is checked first, since the name without it may well exist, and calling that
        // interpreter absent would mislead.
        if (shebang.crInName) {
            return named + "wird nicht gefunden: " + crlfAdvice();
        }
        if (!exists(shebang.interpreter)) {
            return named + "ist nicht vorhanden (" + systemReason(ENOENT) + ")";
        }
        // The interpreter is there, so the failure lies in starting the interpreter itself.
        return named + "lässt sich selbst nicht starten";
    }
    if (const std::string loader = elfLoader(path, start); !loader.empty()) {
        return "Die Datei ist da, aber das Programm braucht den Programmlader " + quoted(loader) +
               ", den es auf diesem Rechner nicht gibt: Es ist für ein anderes System gebaut";
    }
    return systemReason(ENOENT);
}

std::string noFormat(const std::string& path) {
    const std::string start = fileStart(path, 4096);
    const std::string reason = systemReason(ENOEXEC) + ": ";
    // An empty start also results when the file cannot be read, since fileStart then returns
    // nothing.
    if (start.empty()) {
        return reason + "Die Datei ist leer";
    }
    // An ELF header that exec still rejected points to a damaged file or another machine type;
    // nothing further is examined.
    if (isElf(start)) {
        return reason + "Die Datei ist ein Programm (ELF), aber beschädigt oder für eine andere "
                        "Rechnerart gebaut";
    }
    const Shebang shebang = shebangOf(start);
    if (shebang.present) {
        return reason + "Die erste Zeile („" + shebang.line +
               "“) nennt keinen Interpreter, der sich starten lässt";
    }
    return reason + "Die Datei ist weder ein Programm noch ein Skript; ein Skript nennt in seiner "
                    "ersten Zeile seinen Interpreter, etwa „#!/bin/sh“";
}

std::string refused(const std::string& path) {
    const std::string reason = systemReason(EACCES) + ": ";
    struct stat info {};
    // Causes are tried from the plainest on and the first that holds is reported: not a regular
    // file, no x bit at all, no right for this user, a noexec mount, then the interpreter.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return reason + "Es ist keine gewöhnliche Datei";
    }
    // No x bit for anyone is told apart from x bits that leave this user out, which the access
    // check below catches.
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
        return reason + "Die Datei ist nicht als ausführbar gekennzeichnet (es fehlt das Recht "
                        "„x“, etwa „chmod +x“)";
    }
    if (::access(path.c_str(), X_OK) != 0) {
        return reason + "Der Benutzer, unter dem das Programm läuft, darf die Datei nicht "
                        "ausführen (ihre Rechte lassen es nur anderen zu)";
    }
    struct statvfs fileSystem {};
    if (::statvfs(path.c_str(), &fileSystem) == 0 && (fileSystem.f_flag & ST_NOEXEC) != 0) {
        return reason + "Das Dateisystem, auf dem die Datei liegt, ist ohne das Recht zum "
                        "Ausführen eingehängt (noexec)";
    }
    // With the file itself runnable, EACCES can still come from the interpreter its "#!" line
    // names.
    const Shebang shebang = shebangOf(fileStart(path, 4096));
    if (shebang.present && !shebang.interpreter.empty()) {
        return reason + "Der Interpreter " + quoted(shebang.interpreter) +
               ", den die erste Zeile der Datei nennt, lässt sich nicht ausführen";
    }
    // No cause found: only the system's reason, without the ": " that the other answers carry.
    return systemReason(EACCES);
}

bool executable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace

int predictedStartError(const std::string& path) {
    struct stat info {};
    // A path that cannot be examined gives stat's own errno.
    if (::stat(path.c_str(), &info) != 0) {
        return errno;
    }
    // A file that is not regular or that this user may not run counts as EACCES, as does one on a
    // noexec mount below.
    if (!executable(path)) {
        return EACCES;
    }
    struct statvfs fileSystem {};
    if (::statvfs(path.c_str(), &fileSystem) == 0 && (fileSystem.f_flag & ST_NOEXEC) != 0) {
        return EACCES;
    }
    const std::string start = fileStart(path, 4096);
    // An ELF file naming no loader counts as startable; one whose loader is absent gives ENOENT.
    if (isElf(start)) {
        const std::string loader = elfLoader(path, start);
        return loader.empty() || exists(loader) ? 0 : ENOENT;
    }
    const Shebang shebang = shebangOf(start);
    // Neither ELF nor a "#!" line with a name: exec would not know the format.
    if (!shebang.present || shebang.interpreter.empty()) {
        return ENOEXEC;
    }
    // exec looks for the name as the line writes it, a CR at its end included.
    const std::string named = shebang.crInName ? shebang.interpreter + "\r" : shebang.interpreter;
    // With the CR kept, "#!/bin/sh\r" is looked up as "/bin/sh\r", which gives ENOENT unless a
    // file of that very name exists.
    if (!exists(named)) {
        return ENOENT;
    }
    // Only the interpreter's presence and run right are checked, not its own format or loader.
    return executable(named) ? 0 : EACCES;
}

std::string whyNotStarted(const std::string& program, int error) {
    // Only these three errors are worth looking into the file for; any other, such as EAGAIN, is
    // given as the system words it.
    if (error != ENOENT && error != ENOEXEC && error != EACCES) {
        return systemReason(error);
    }
    // The program is resolved again through findProgram; if it cannot be found or has vanished
    // since, the plain reason is all there is to say.
    const std::string path = findProgram(program, searchPath());
    if (path.empty() || !exists(path)) {
        return systemReason(error);
    }
    // The default case is EACCES, the only code the guard above leaves.
    switch (error) {
    case ENOENT:
        return missingInterpreter(path);
    case ENOEXEC:
        return noFormat(path);
    default:
        return refused(path);
    }
}

} // namespace wfb
