// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings.h"

#include "settings/inifile.h"
#include "system/failure.h"
#include "system/paths.h"
#include "system/strings.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <utility>

namespace wfb {
namespace {

// Builds the configuration failure for an entry whose value is refused. The allowed text finishes
// the sentence after "erlaubt", for example "sind 29.02., 28.02. und 01.03.".
Failure notAllowed(const std::string& file, std::string_view section, std::string_view key,
                   const std::string& value, std::string_view allowed) {
    return Failure("Der Eintrag „" + std::string(key) + "“ im Abschnitt [" + std::string(section) +
                       "] von " + quoted(file) + " hat den Wert " + quoted(value) + "; erlaubt " +
                       std::string(allowed),
                   FailureKind::configuration);
}

// The value among those named (without regard to case); an empty value is the first's.
template <typename Value>
Value oneOf(const IniFile& ini, std::string_view section, std::string_view key,
            std::initializer_list<std::pair<std::string_view, Value>> named,
            std::string_view allowed) {
    const std::string value = ini.read(section, key);
    // An empty entry takes the first pair's meaning, so the first pair acts as the default. The
    // list must hold at least one pair, because its begin() is dereferenced here.
    if (value.empty()) {
        return named.begin()->second;
    }
    // Pairs are tried in order and the first match, ignoring case, wins: "utf-8" gives
    // ListEncoding::utf8.
    for (const auto& [name, meaning] : named) {
        if (equalIgnoringCase(value, name)) {
            return meaning;
        }
    }
    // When no name matches, the Failure carries the raw value as read.
    throw notAllowed(ini.path(), section, key, value, allowed);
}

// The items of a comma list, without the blanks and tabs around each; none for an empty value.
std::vector<std::string> commaList(const std::string& value) {
    std::vector<std::string> items;
    // Only an empty value gives no items. ", " gives two empty items.
    if (value.empty()) {
        return items;
    }
    std::size_t at = 0;
    while (true) {
        // When no comma is left, find returns npos, and min turns that into the value's end, so
        // the last item runs to the end.
        const std::size_t comma = std::min(value.find(',', at), value.size());
        std::string_view item(value.data() + at, comma - at);
        // An item made only of blanks and tabs becomes empty. Any other item is cut from its first
        // to its last other character: " Mo-Fr " gives "Mo-Fr".
        const std::size_t first = item.find_first_not_of(" \t");
        item = first == std::string_view::npos
                   ? std::string_view()
                   : item.substr(first, item.find_last_not_of(" \t") - first + 1);
        items.emplace_back(item);
        // The item that ends at the value's end is the last, so a trailing comma yields a final
        // empty item.
        if (comma == value.size()) {
            return items;
        }
        at = comma + 1;
    }
}

// A whole number up to 999, or nothing.
std::optional<int> smallNumber(std::string_view text) {
    const std::optional<long> number = wholeNumber(text);
    // The cap of 999 keeps the cast below within the range of int.
    if (!number || *number > 999) {
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

// A whole number from 0 to most; an empty entry is 0.
int daysOf(const IniFile& ini, std::string_view key, int most) {
    const std::string value = ini.read("Option", key);
    if (value.empty()) {
        return 0;
    }
    // smallNumber takes the value up to 999, then most narrows it further: a Vorschau of "40"
    // against most 31 throws.
    if (const std::optional<int> days = smallNumber(value); days && *days <= most) {
        return *days;
    }
    throw notAllowed(ini.path(), "Option", key, value,
                     "ist eine Zahl der Tage von 0 bis " + std::to_string(most));
}

// A comma list of whole numbers from 1 to most, each once, in rising order.
std::vector<int> numberList(const IniFile& ini, std::string_view key, int most,
                            std::string_view allowed) {
    const std::string value = ini.read("Option", key);
    std::vector<int> numbers;
    // Each item must be a number from 1 to most. One bad item throws for the whole value, which is
    // quoted in full.
    for (const std::string& item : commaList(value)) {
        const std::optional<int> number = smallNumber(item);
        if (!number || *number < 1 || *number > most) {
            throw notAllowed(ini.path(), "Option", key, value, allowed);
        }
        numbers.push_back(*number);
    }
    // Sorting and then erasing adjacent repeats drops duplicates: "25,10,25" gives {10, 25}.
    std::ranges::sort(numbers);
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// The codes are in Monday-first order, so a code's index is its index in WorkCalendar::weekdays.
constexpr std::array<std::string_view, 7> weekdayCodes{"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

std::optional<int> weekdayOf(std::string_view code) {
    for (std::size_t at = 0; at < weekdayCodes.size(); ++at) {
        if (equalIgnoringCase(code, weekdayCodes[at])) {
            return static_cast<int>(at);
        }
    }
    return std::nullopt;
}

// [Option] Arbeitstage: days ("Mo,Di,Mi") and ranges ("Mo-Fr", also across Sunday: "Sa-Mo").
std::array<bool, 7> workingWeekdaysOf(const IniFile& ini, const std::string& value) {
    // Every day starts out false, so only the listed days end up working.
    std::array<bool, 7> weekdays{};
    for (const std::string& item : commaList(value)) {
        // Without a dash, substr(0, npos) takes the whole item, and first and last are the same
        // day.
        const std::size_t dash = item.find('-');
        const std::optional<int> first = weekdayOf(item.substr(0, dash));
        const std::optional<int> last =
            dash == std::string::npos ? first : weekdayOf(item.substr(dash + 1));
        if (!first || !last) {
            throw notAllowed(ini.path(), "Option", "Arbeitstage", value,
                             "sind die Wochentage Mo, Di, Mi, Do, Fr, Sa und So, mit Kommas "
                             "getrennt oder als Bereich wie Mo-Fr");
        }
        // Walks forward from first and wraps after Sunday (6) to Monday (0) until last is reached.
        // "Sa-Mo" marks 5, 6 and 0, "Mo-Mo" marks only Monday, and "Di-Mo" marks all seven days.
        for (int day = *first;; day = (day + 1) % 7) {
            weekdays[static_cast<std::size_t>(day)] = true;
            if (day == *last) {
                break;
            }
        }
    }
    return weekdays;
}

// Maps Feiertage codes to states; holidaysOf matches them ignoring case.
constexpr std::pair<std::string_view, GermanState> stateCodes[] = {
    {"BW", GermanState::BW}, {"BY", GermanState::BY}, {"BE", GermanState::BE},
    {"BB", GermanState::BB}, {"HB", GermanState::HB}, {"HH", GermanState::HH},
    {"HE", GermanState::HE}, {"MV", GermanState::MV}, {"NI", GermanState::NI},
    {"NW", GermanState::NW}, {"RP", GermanState::RP}, {"SL", GermanState::SL},
    {"SN", GermanState::SN}, {"ST", GermanState::ST}, {"SH", GermanState::SH},
    {"TH", GermanState::TH}};

// A day of every year written "24.12." (the last dot may be left out), when it exists in some
// year.
std::optional<MonthAndDay> monthAndDayOf(std::string_view text) {
    // One trailing dot is dropped, so "24.12." and "24.12" parse the same way.
    if (text.ends_with('.')) {
        text.remove_suffix(1);
    }
    const std::size_t dot = text.find('.');
    // Requires one dot with at most two characters on each side: "24.12" passes, while "2024.12"
    // and "24.123" do not.
    if (dot == std::string_view::npos || dot > 2 || text.size() - dot - 1 > 2) {
        return std::nullopt;
    }
    const std::optional<int> day = smallNumber(text.substr(0, dot));
    const std::optional<int> month = smallNumber(text.substr(dot + 1));
    // The longest each month ever gets; February allows 29, so "29.02." is accepted.
    static constexpr int longest[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (!day || !month || *month < 1 || *month > 12 || *day < 1 || *day > longest[*month - 1]) {
        return std::nullopt;
    }
    return MonthAndDay{*month, *day};
}

// [Option] Feiertage: state codes and days of every year.
void holidaysOf(const IniFile& ini, const std::string& value, WorkCalendar& calendar) {
    // Each item is tried first as a state code and only then as a date. A repeated item is
    // appended again.
    for (const std::string& item : commaList(value)) {
        const auto state = std::ranges::find_if(
            stateCodes, [&](const auto& code) { return equalIgnoringCase(item, code.first); });
        if (state != std::end(stateCodes)) {
            calendar.states.push_back(state->second);
        } else if (const std::optional<MonthAndDay> day = monthAndDayOf(item)) {
            calendar.fixedDays.push_back(*day);
        } else {
            // Besides the whole value, the message names the single item that matched neither
            // form.
            throw notAllowed(ini.path(), "Option", "Feiertage", value,
                             "sind die Kürzel der Bundesländer (BW, BY, BE, BB, HB, HH, HE, MV, "
                             "NI, NW, RP, SL, SN, ST, SH, TH) und Tage wie 24.12., mit Kommas "
                             "getrennt; " +
                                 quoted(item) + " ist keines davon");
        }
    }
}

WorkCalendar workCalendarOf(const IniFile& ini) {
    WorkCalendar calendar;
    const std::string weekdays = ini.read("Option", "Arbeitstage");
    const std::string holidays = ini.read("Option", "Feiertage");
    // set is true when either entry is non-empty. With both empty, the calendar keeps its
    // defaults.
    calendar.set = !weekdays.empty() || !holidays.empty();
    // A non-empty Arbeitstage replaces all seven defaults with exactly the listed days.
    if (!weekdays.empty()) {
        calendar.weekdays = workingWeekdaysOf(ini, weekdays);
    }
    // An empty Feiertage yields no items, so this call then adds nothing.
    holidaysOf(ini, holidays, calendar);
    // FreieTage is read whether or not set is true; an empty entry gives listedBefore.
    calendar.freeDays = oneOf<FreeDaysRule>(
        ini, "Option", "FreieTage",
        {{"vorher", FreeDaysRule::listedBefore}, {"nachher", FreeDaysRule::caughtUpAfter}},
        "sind vorher, nachher und ein leerer Eintrag (vorher)");
    return calendar;
}

// The failure that names the values read cut, or nothing.
std::optional<Failure> cutValuesOf(const IniFile& ini) {
    std::string message;
    // One line per cut value, joined by newlines, so a single Failure reports them all.
    for (const IniFile::CutValue& cut : ini.cutValues()) {
        message += (message.empty() ? "" : "\n") + std::string("Der Eintrag „") + cut.key +
                   "“ im Abschnitt [" + cut.section + "] von " + quoted(ini.path()) + " ist " +
                   std::to_string(cut.length) + " Zeichen lang und wurde nach " +
                   std::to_string(IniFile::maxValueLength) +
                   " Zeichen abgeschnitten, wie Windows ihn abschneidet; was dahinter steht, "
                   "gilt nicht";
    }
    if (message.empty()) {
        return std::nullopt;
    }
    return Failure(message, FailureKind::configuration);
}

} // namespace

std::string settingsPathOf(const std::string& executable) {
    return replaceExtension(executable, ".ini");
}

Settings readSettings(const std::string& path) {
    const IniFile ini(path);
    Settings settings;
    // The path is kept for later messages, such as the one in databaseTimeoutSeconds.
    settings.file = path;
    settings.databasePath = ini.read("DB", "Main");
    settings.databasePassword = ini.read("DB", "Pass");
    settings.odbc = ini.read("DB", "ODBC");
    settings.databaseTable = ini.read("DB", "Tabelle");
    // Timeout stays as text here and is checked only when databaseTimeoutSeconds is called.
    settings.databaseTimeout = ini.read("DB", "Timeout");
    settings.templatePath = ini.read("Option", "text");
    settings.mailer = ini.read("Option", "Mailer");
    settings.recipient = ini.read("Option", "RCPT");
    settings.sender = ini.read("Option", "Absender");
    settings.rules.hiddenColumn = ini.read("DB", "Ausblenden");
    // Only "nein", in any case, leaves the age out; an empty entry or any other text keeps it.
    settings.rules.showAge = !equalIgnoringCase(ini.read("Option", "Alter"), "nein");
    settings.rules.leapDay = oneOf<LeapDayRule>(ini, "Option", "Schaltjahr",
                                                {{"29.02.", LeapDayRule::only29February},
                                                 {"28.02.", LeapDayRule::on28February},
                                                 {"01.03.", LeapDayRule::on1March}},
                                                "sind 29.02., 28.02. und 01.03.");
    // The empty name comes first, so an empty entry gives automatic.
    settings.encoding = oneOf<ListEncoding>(ini, "Option", "Zeichensatz",
                                            {{"", ListEncoding::automatic},
                                             {"UTF-8", ListEncoding::utf8},
                                             {"Windows-1252", ListEncoding::windows1252}},
                                            "sind UTF-8, Windows-1252 und ein leerer Eintrag");
    // The entries are checked in this order, and each throws on its own, so the first refused
    // entry is the one reported.
    settings.catchUpDays = daysOf(ini, "Nachholen", maxCatchUpDays);
    settings.rules.calendar = workCalendarOf(ini);
    settings.rules.lookAheadDays = daysOf(ini, "Vorschau", maxLookAheadDays);
    settings.rules.entryColumn = ini.read("DB", "Eintritt");
    // Jubilaeen is read and validated before its dependency on Eintritt is checked.
    settings.rules.anniversaryYears =
        numberList(ini, "Jubilaeen", 100, "sind Jahre von 1 bis 100, mit Kommas getrennt");
    // With an entry column but no Jubilaeen, the years default to 10, 25 and 40.
    if (!settings.rules.entryColumn.empty() && settings.rules.anniversaryYears.empty()) {
        settings.rules.anniversaryYears = {10, 25, 40};
    }
    // Jubilaeen without Eintritt is refused, because years in the company need the date of entry.
    if (settings.rules.entryColumn.empty() && !settings.rules.anniversaryYears.empty()) {
        throw Failure("Der Eintrag „Jubilaeen“ im Abschnitt [Option] von " + quoted(path) +
                          " braucht die Spalte des Eintrittsdatums: Der Eintrag „Eintritt“ im "
                          "Abschnitt [DB] fehlt oder ist leer",
                      FailureKind::configuration);
    }
    settings.rules.roundAges = numberList(ini, "RundeGeburtstage", 150,
                                          "sind Lebensjahre von 1 bis 150, mit Kommas getrennt");
    // Collected last, once every check has passed. Cut values are returned rather than thrown.
    settings.cutValues = cutValuesOf(ini);
    return settings;
}

std::string employeeTable(const Settings& settings) {
    // An empty Tabelle falls back to u_fahrer.
    return settings.databaseTable.empty() ? "u_fahrer" : settings.databaseTable;
}

int databaseTimeoutSeconds(const Settings& settings) {
    const std::string& text = settings.databaseTimeout;
    // An empty entry gives 30 seconds.
    if (text.empty()) {
        return 30;
    }
    const std::optional<long> seconds = wholeNumber(text);
    // Anything wholeNumber refuses, or anything outside 1 to 86400 (one day), throws: "0" and
    // "90000" both do.
    if (!seconds || *seconds < 1 || *seconds > 86400) {
        throw Failure("Der Eintrag „Timeout“ im Abschnitt [DB] von " + quoted(settings.file) +
                          " ist " + quoted(text) + "; erwartet sind ganze Sekunden von 1 bis 86400",
                      FailureKind::configuration);
    }
    // The bound checked above makes this cast exact.
    return static_cast<int>(*seconds);
}

} // namespace wfb
