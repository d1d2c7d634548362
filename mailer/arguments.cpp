// SPDX-License-Identifier: GPL-3.0-or-later
#include "arguments.h"

#include "message.h"
#include "system/failure.h"

#include <algorithm>
#include <array>
#include <optional>

namespace wfb::mailer {
namespace {

// Appended to every usage failure below, so each message ends with the three accepted forms.
const std::string usage =
    "Aufruf: wiegenfestbote-mailer /s:Betreff /b:Datei /e:Absender "
    "/n:Name /to:Empfänger [/sofort], oder wiegenfestbote-mailer /nachsenden, oder "
    "wiegenfestbote-mailer /pruefen [/e:Absender /to:Empfänger]";

// The meaning is only shown in the message for a repeated switch.
struct Switch {
    std::string_view prefix;
    std::string_view meaning;
};

// The switches with a value; "/sofort" stands alone.
constexpr std::array<Switch, 5> valued = {{
    {"/s:", "Betreff"},
    {"/b:", "Nachrichtendatei"},
    {"/e:", "Absender"},
    {"/n:", "Absendername"},
    {"/to:", "Empfänger"},
}};

} // namespace

// For example, " a@x ; ,b@y\t" gives ["a@x", "b@y"]. A piece of only blanks is dropped by the
// continue. A trailing separator leaves an empty rest, which ends the loop.
std::vector<std::string> splitRecipients(std::string_view list) {
    std::vector<std::string> recipients;
    constexpr std::string_view blanks = " \t";
    while (!list.empty()) {
        const auto end = list.find_first_of(",;");
        auto piece = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        const auto first = piece.find_first_not_of(blanks);
        if (first == std::string_view::npos) {
            continue;
        }
        // find_last_not_of must succeed here because find_first_not_of already found a non-blank.
        piece = piece.substr(first, piece.find_last_not_of(blanks) - first + 1);
        recipients.emplace_back(piece);
    }
    return recipients;
}

MailerArguments parseArguments(const std::vector<std::string>& arguments) {
    // "/nachsenden" is looked for anywhere before "/pruefen" is. So "/pruefen /nachsenden" fails
    // with the message about "/nachsenden" standing alone.
    if (std::find(arguments.begin(), arguments.end(), "/nachsenden") != arguments.end()) {
        if (arguments.size() != 1) {
            throw Failure("Das Argument „/nachsenden“ steht allein: Es sendet nur, was in der "
                          "Warteschlange wartet. " +
                              usage,
                          FailureKind::usage);
        }
        MailerArguments result;
        result.resend = true;
        return result;
    }
    if (std::find(arguments.begin(), arguments.end(), "/pruefen") != arguments.end()) {
        MailerArguments result;
        result.check = true;
        std::optional<std::string> sender;
        std::optional<std::string> recipients;
        bool checkSeen = false;
        for (const auto& argument : arguments) {
            // This binds to sender for "/e:" and to recipients otherwise. It is only used when the
            // argument is addressed.
            auto& value = argument.starts_with("/e:") ? sender : recipients;
            const bool addressed = argument.starts_with("/e:") || argument.starts_with("/to:");
            // This rejects a second "/pruefen", a second /e: or /to:, and anything else. A bare
            // "/e:" still engages the optional, so repeating it is caught too.
            if ((argument == "/pruefen" && checkSeen) || (addressed && value) ||
                (!addressed && argument != "/pruefen")) {
                throw Failure("Zu „/pruefen“ gehören nur /e: (Absender) und /to: (Empfänger), "
                              "jedes einmal; nicht " +
                                  shownValue(argument) + ". " + usage,
                              FailureKind::usage);
            }
            checkSeen = checkSeen || argument == "/pruefen";
            if (addressed) {
                value = argument.substr(argument.find(':') + 1);
            }
        }
        // In check mode neither address is required: a missing one gives an empty sender or no
        // recipients.
        result.senderAddress = sender.value_or("");
        result.recipients = splitRecipients(recipients.value_or(""));
        return result;
    }
    // Slot i holds the value of valued[i]: 0 subject, 1 body file, 2 sender, 3 name, 4 recipients.
    std::array<std::optional<std::string>, valued.size()> values;
    bool sendNow = false;

    for (const auto& argument : arguments) {
        if (argument == "/sofort") {
            if (sendNow) {
                throw Failure("Das Argument „/sofort“ ist mehrfach angegeben. " + usage,
                              FailureKind::usage);
            }
            sendNow = true;
            continue;
        }
        std::size_t which = 0;
        // The prefixes are tried in order, and the colon is part of each one. So "/s" without a
        // colon, or any other text, reaches the unknown-argument failure. "/sofort" never gets
        // here.
        while (which < valued.size() && !argument.starts_with(valued[which].prefix)) {
            ++which;
        }
        if (which == valued.size()) {
            throw Failure("Unbekanntes Argument " + shownValue(argument) + ". " + usage,
                          FailureKind::usage);
        }
        // An engaged optional means the switch was seen before, even if its value was empty.
        if (values[which]) {
            throw Failure("Das Argument " + std::string(valued[which].prefix) + " (" +
                              std::string(valued[which].meaning) + ") ist mehrfach angegeben. " +
                              usage,
                          FailureKind::usage);
        }
        values[which] = argument.substr(valued[which].prefix.size());
    }

    MailerArguments result;
    // An unset switch and an empty value both read as "". Subject and name may stay empty; the
    // checks below only need the body file, the sender and a recipient.
    result.subject = values[0].value_or("");
    result.bodyFile = values[1].value_or("");
    result.senderAddress = values[2].value_or("");
    result.senderName = values[3].value_or("");
    result.recipients = splitRecipients(values[4].value_or(""));
    result.sendNow = sendNow;

    if (result.bodyFile.empty()) {
        throw Failure("Keine Nachrichtendatei angegeben: Das Argument /b: fehlt oder ist leer. " +
                          usage,
                      FailureKind::usage);
    }
    if (result.senderAddress.empty()) {
        throw Failure("Kein Absender angegeben: Das Argument /e: fehlt oder ist leer. " + usage,
                      FailureKind::usage);
    }
    // If /to: had text but no address survived the split (e.g. "/to:; ,"), that text is shown. A
    // missing or empty /to: adds nothing.
    if (result.recipients.empty()) {
        throw Failure(
            "Kein Empfänger angegeben: Das Argument /to: fehlt oder nennt keine "
            "Adresse" +
                (values[4] && !values[4]->empty() ? " (" + shownValue(*values[4]) + ")" : "") +
                ". " + usage,
            FailureKind::usage);
    }
    return result;
}

} // namespace wfb::mailer
