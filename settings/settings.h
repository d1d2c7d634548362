// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "system/failure.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace wfb {

// On which day someone born on 29 February is listed in a year without that day.
enum class LeapDayRule {
    only29February, // "29.02.": not at all, as the day does not come
    on28February,   // "28.02."
    on1March,       // "01.03."
};

// The German states, by the codes [Option] Feiertage names them with, for their statutory
// holidays.
enum class GermanState { BW, BY, BE, BB, HB, HH, HE, MV, NI, NW, RP, SL, SN, ST, SH, TH };

// A day that comes back every year: 24 December is {12, 24}.
struct MonthAndDay {
    int month = 0;
    int day = 0;
    friend bool operator==(const MonthAndDay&, const MonthAndDay&) = default;
};

// What becomes of the birthdays of days without work.
enum class FreeDaysRule {
    listedBefore,  // "vorher": the last working day before them lists them too, each under its day
    caughtUpAfter, // "nachher": the next working day catches them up
};

// The office's working days: the days of the week it works and its holidays. Set only when
// [Option] Arbeitstage or [Option] Feiertage is; otherwise every day is a working day.
struct WorkCalendar {
    bool set = false;
    std::array<bool, 7> weekdays{true, true, true, true, true, true, true}; // Monday first
    std::vector<GermanState> states;                    // their statutory holidays
    std::vector<MonthAndDay> fixedDays;                 // further holidays of every year ("24.12.")
    FreeDaysRule freeDays = FreeDaysRule::listedBefore; // [Option] FreieTage
};

// The most days [Option] Vorschau looks ahead.
inline constexpr int maxLookAheadDays = 31;

// Who is listed and how their lines look: the settings the function that picks a day's
// birthdays and the list's lines take.
struct ListRules {
    LeapDayRule leapDay = LeapDayRule::only29February; // [Option] Schaltjahr
    std::string hiddenColumn; // [DB] Ausblenden: a yes/no column of the table; empty: none
    bool showAge = true;      // [Option] Alter: "nein" leaves the age out
    WorkCalendar calendar;    // [Option] Arbeitstage, Feiertage, FreieTage
    int lookAheadDays = 0;    // [Option] Vorschau: days after the list's own it looks ahead
    std::string entryColumn;  // [DB] Eintritt: the date of entry, a date column; empty: none
    std::vector<int> anniversaryYears; // [Option] Jubilaeen: years in the company celebrated
    std::vector<int> roundAges;        // [Option] RundeGeburtstage: ages marked as round
};

// The character set of the list file.
enum class ListEncoding {
    automatic,   // empty: Windows-1252 when every character fits, UTF-8 with its mark otherwise
    utf8,        // "UTF-8": UTF-8 with a byte-order mark, always
    windows1252, // "Windows-1252": always, '?' for what does not fit
};

// The most days [Option] Nachholen reaches back.
inline constexpr int maxCatchUpDays = 31;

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
    ListRules rules;              // who is listed, and the form of their lines
    ListEncoding encoding = ListEncoding::automatic; // [Option] Zeichensatz
    int catchUpDays = 0; // [Option] Nachholen: days back the list also covers; 0: none
    // The values longer than the 2047 characters a Windows settings file holds, which are cut
    // there as Windows cuts them: the failure naming each (entry, file, length), which does not
    // stop the run. Nothing when none was cut.
    std::optional<Failure> cutValues;
};

// The settings file beside the executable: its path with the extension replaced by ".ini".
std::string settingsPathOf(const std::string& executable);

// Reads the settings from the file. A file that does not exist gives empty settings; one that
// exists but cannot be read throws a Failure naming it (its kind: an input missing). A value of
// Schaltjahr, Zeichensatz, Nachholen, Arbeitstage, Feiertage, FreieTage, Vorschau, Jubilaeen or
// RundeGeburtstage that is none of those allowed throws a Failure naming the entry, its value and
// what is allowed (its kind: a setting that makes no sense).
Settings readSettings(const std::string& path);

// The table the employees are read from on a database server: [DB] Tabelle, or u_fahrer.
std::string employeeTable(const Settings& settings);

// Seconds allowed for connecting to the database server and, again, for its statement:
// [DB] Timeout, a whole number from 1 to 86400, 30 when empty. Throws a Failure naming the entry
// (its kind: a setting that makes no sense) for anything else.
int databaseTimeoutSeconds(const Settings& settings);

} // namespace wfb
