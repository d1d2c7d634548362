#pragma once

#include <string>

namespace wfb {

// The program's settings, as the settings file beside the executable holds them. A missing
// entry is empty. [DB] Pass, the logon password of the database user "Admin", is accepted in the
// file and not read: libmdb has no user-level security to check it against.
struct Settings {
    std::string file;         // the path of the settings file, for messages
    std::string databasePath; // [DB] Main: the employee database
    std::string templatePath; // [Option] text: the template that opens the list
    std::string mailer;       // [Option] Mailer: the program that mails the list; empty: none
    std::string recipient;    // [Option] RCPT: who gets the mail
    std::string sender;       // [Option] Absender: the sender address; empty: the one built in
};

// The settings file beside the executable: its path with the extension replaced by ".ini".
std::string settingsPathOf(const std::string& executable);

// Reads the settings from the file. A file that does not exist gives empty settings; one that
// exists but cannot be read throws a Failure naming it (its kind: an input missing).
Settings readSettings(const std::string& path);

} // namespace wfb
