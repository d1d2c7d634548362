#pragma once

#include <string>

namespace wfb {

// The program's settings, as the settings file beside the executable holds them. A missing
// entry is empty. [DB] Pass, the logon password of the database user "Admin", is not checked
// for the Access file (libmdb has no user-level security to check it against); for a database
// server it is the password of the connection.
struct Settings {
    std::string file;             // the path of the settings file, for messages
    std::string databasePath;     // [DB] Main: the employee database (an Access file)
    std::string databasePassword; // [DB] Pass
    std::string odbc;             // [DB] ODBC: a connection string; set: employees come from there
    std::string databaseTable;    // [DB] Tabelle: the table or view on the server; empty: u_fahrer
    std::string databaseTimeout;  // [DB] Timeout as written; see databaseTimeoutSeconds
    std::string templatePath;     // [Option] text: the template that opens the list
    std::string mailer;           // [Option] Mailer: the program that mails the list; empty: none
    std::string recipient;        // [Option] RCPT: who gets the mail
    std::string sender;           // [Option] Absender: the sender address; empty: the one built in
};

// The settings file beside the executable: its path with the extension replaced by ".ini".
std::string settingsPathOf(const std::string& executable);

// Reads the settings from the file. A file that does not exist gives empty settings; one that
// exists but cannot be read throws a Failure naming it (its kind: an input missing).
Settings readSettings(const std::string& path);

// The table the employees are read from on a database server: [DB] Tabelle, or u_fahrer.
std::string employeeTable(const Settings& settings);

// Seconds allowed for connecting to the database server and, again, for its statement:
// [DB] Timeout, a whole number from 1 to 86400, 30 when empty. Throws a Failure naming the entry
// (its kind: a setting that makes no sense) for anything else.
int databaseTimeoutSeconds(const Settings& settings);

} // namespace wfb
