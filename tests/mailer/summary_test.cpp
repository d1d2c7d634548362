// SPDX-License-Identifier: GPL-3.0-or-later
// What a run of the mailer says and how it ends, from what became of each of its messages.

#include "mailer/mailer.h"
#include "system/failure.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace wfb::mailer {
namespace {

// A fixed moment for the run, so that every expected line is the same on each run; only the hour
// and minute shown depend on the local time zone, which at() works out the same way the summary
// does.
constexpr std::time_t now = 1707114660;

// "@UM@" in an expected text stands for " um HH:MM", the run's local time.
std::string at(std::string text) {
    // Formats the fixed moment in the process's local zone as " um HH:MM". If localtime_r fails,
    // clock stays empty and each "@UM@" is simply removed.
    std::tm local{};
    char clock[16] = "";
    if (::localtime_r(&now, &local) != nullptr) {
        std::strftime(clock, sizeof clock, " um %H:%M", &local);
    }
    // Each pass searches again from the start, which cannot loop: the replacement " um HH:MM"
    // never contains "@UM@".
    for (auto pos = text.find("@UM@"); pos != std::string::npos; pos = text.find("@UM@")) {
        text.replace(pos, 4, clock);
    }
    return text;
}

// An outcome for an older message already in the queue, unless isNew is given. The reason is the
// text the summary builds a problem line from.
MessageOutcome message(Fate fate, const std::string& path, const std::string& reason = "",
                       bool isNew = false) {
    MessageOutcome outcome;
    outcome.fate = fate;
    outcome.path = path;
    outcome.reason = reason;
    outcome.isNew = isNew;
    return outcome;
}

// The run's own new message. Older and new messages are counted apart in the expected lines, e.g.
// "dazu 2 ältere Nachrichten".
MessageOutcome fresh(Fate fate, const std::string& path, const std::string& reason = "") {
    return message(fate, path, reason, true);
}

// Marks the outcome as failing on its own. In the cases this is a single refusal ("450") while the
// run itself goes on, in contrast to stopped(), where one reason holds the whole run.
MessageOutcome ownFailure(MessageOutcome outcome) {
    outcome.ownFailure = true;
    return outcome;
}

// Sets a problem that is separate from the reason, e.g. a message that was sent but could not be
// moved afterwards.
MessageOutcome withProblem(MessageOutcome outcome, const std::string& problem) {
    outcome.problem = problem;
    return outcome;
}

// Reasons shared by the outcomes and the expected texts, so each case shows how a reason is
// carried into the line and the problem list.
const std::string down = "Der Server nimmt keine Verbindung an";
const std::string login = "Der Server hat die Anmeldung abgelehnt";
const std::string busy = "Ein anderer Mailer sendet gerade aus der Warteschlange „/q“";
const std::string refused = "Der Server hat einen Empfänger abgelehnt";
const std::string unrecordable = "Die Nachricht „/q/a.eml“ wird nicht gesendet, denn sie ließe "
                                 "sich danach nicht als gesendet ablegen";

// Each case builds a RunReport by hand and checks the three results of summarize(): the exit
// status, the single summary line ("" when none is shown) and the ordered problem texts.
TEST(MailerSummary, StatusAndLinesFollowFromWhatBecameOfEachMessage) {
    struct Case {
        const char* name;
        RunReport report;
        int status;
        std::string line;
        std::vector<std::string> problems;
    };
    // The base report of every case. taken is the opposite of resend, so a normal run has taken
    // its message and a /nachsenden run (resend) has taken none; recipients, now and the queue
    // "/q" fill the line texts.
    const auto run = [](std::vector<MessageOutcome> messages, bool resend = false) {
        RunReport report;
        report.resend = resend;
        report.recipients = "geburtstage@example.com";
        report.now = now;
        report.queueDirectory = "/q";
        report.messages = std::move(messages);
        report.taken = !resend;
        return report;
    };
    // Sets why the whole run stopped. The kind decides the status in the cases: temporary gives
    // exitTempFail, configuration gives exitConfig with no line.
    const auto stopped = [](RunReport report, const std::string& reason, FailureKind kind) {
        report.stopReason = reason;
        report.stopKind = kind;
        return report;
    };
    // Adds a run-wide failure. taken tells whether the new message got into the queue at all: true
    // pairs it with a sent message whose path is empty, false with a lost one.
    const auto failing = [](RunReport report, const std::string& failure, bool taken) {
        report.failures.push_back(failure);
        report.taken = taken;
        return report;
    };
    // Another mailer holds the queue; the busy text shows up in both the line and the problem.
    const auto held = [](RunReport report) {
        report.busy = busy;
        return report;
    };
    // Worked example: "older ones sent along" has two older sent messages plus the new one, so the
    // line adds "dazu 2 ältere Nachrichten". "/nachsenden, all sent" counts both as "2
    // Nachrichten". An older message given up for good still leaves the run at exitFailure even
    // though the new one went out.
    const Case cases[] = {
        {"the new message sent",
         run({fresh(Fate::sent, "/s/n.eml")}),
         exitSuccess,
         at("Gesendet an geburtstage@example.com@UM@."),
         {}},
        {"older ones sent along",
         run({message(Fate::sent, "/s/a.eml"), message(Fate::sent, "/s/b.eml"),
              fresh(Fate::sent, "/s/n.eml")}),
         exitSuccess,
         at("Gesendet an geburtstage@example.com@UM@, dazu 2 ältere Nachrichten aus der "
            "Warteschlange."),
         {}},
        {"server down, the new message alone waits",
         stopped(run({fresh(Fate::waiting, "/q/n.eml", down)}), down, FailureKind::temporary),
         exitTempFail,
         "Nicht gesendet, liegt in der Warteschlange für den nächsten Versuch: " + down,
         {down +
          ". Die Nachricht liegt in „/q/n.eml“ und wird beim nächsten Lauf erneut gesendet"}},
        {"server down, older ones wait too",
         stopped(run({message(Fate::waiting, "/q/a.eml", down),
                      message(Fate::waiting, "/q/b.eml", down),
                      fresh(Fate::waiting, "/q/n.eml", down)}),
                 down, FailureKind::temporary),
         exitTempFail,
         "Nicht gesendet, liegt in der Warteschlange für den nächsten Versuch: " + down,
         {down + ". Die Nachricht liegt in „/q/n.eml“ und wird mit 2 weiteren aus der "
                 "Warteschlange beim nächsten Lauf erneut gesendet"}},
        {"login refused: a setting to mend",
         stopped(run({fresh(Fate::waiting, "/q/n.eml", login)}), login, FailureKind::configuration),
         exitConfig,
         "",
         {login +
          ". Die Nachricht liegt in „/q/n.eml“ und wird beim nächsten Lauf erneut gesendet"}},
        {"an older one refused for good while the new one goes out",
         run({message(Fate::givenUp, "/f/a.eml", refused), fresh(Fate::sent, "/s/n.eml")}),
         exitFailure,
         at("Gesendet an geburtstage@example.com@UM@."),
         {refused + ". Die Nachricht liegt in „/f/a.eml“ und wird nicht erneut gesendet"}},
        {"an older one refused for now, its own failure",
         run({ownFailure(message(Fate::waiting, "/q/a.eml", "450")),
              fresh(Fate::sent, "/s/n.eml")}),
         exitTempFail,
         at("Gesendet an geburtstage@example.com@UM@; 1 Nachricht liegt weiter in der "
            "Warteschlange für den nächsten Versuch."),
         {"450. Die Nachricht liegt in „/q/a.eml“ und wird beim nächsten Lauf erneut gesendet"}},
        {"nothing can be recorded as sent",
         run({message(Fate::kept, "/q/a.eml", unrecordable), fresh(Fate::kept, "/q/n.eml", "neu")}),
         exitFailure,
         "",
         {unrecordable, "neu"}},
        {"sent, but recorded in the queue",
         run({fresh(Fate::sent, "/q/n.gesendet")}),
         exitSuccess,
         at("Gesendet an geburtstage@example.com@UM@."),
         {}},
        {"sent, and the record failed",
         run({withProblem(fresh(Fate::sent, "/q/n.gesendet"), "verschieben")}),
         exitFailure,
         at("Gesendet an geburtstage@example.com@UM@."),
         {"verschieben"}},
        {"the queue could not store it: sent directly",
         failing(run({fresh(Fate::sent, "")}), "Postausgang voll", true),
         exitFailure,
         at("Gesendet an geburtstage@example.com@UM@."),
         {"Postausgang voll"}},
        {"neither stored nor sent",
         failing(run({fresh(Fate::lost, "", "weder noch")}), "Postausgang voll", false),
         exitFailure,
         "",
         {"Postausgang voll", "weder noch"}},
        {"another mailer holds the queue",
         held(run({fresh(Fate::waiting, "/q/n.eml", busy)})),
         exitTempFail,
         "Nicht gesendet, liegt in der Warteschlange für den nächsten Versuch: " + busy + ".",
         {busy + ". Die Nachricht liegt in „/q/n.eml“ und wird beim nächsten Lauf gesendet"}},
        {"the run took too long",
         stopped(run({message(Fate::sent, "/s/a.eml"), fresh(Fate::waiting, "/q/n.eml", "Zeit")}),
                 "Zeit", FailureKind::temporary),
         exitTempFail,
         "Nicht gesendet, liegt in der Warteschlange für den nächsten Versuch: Zeit",
         {"Zeit. Die Nachricht liegt in „/q/n.eml“ und wird beim nächsten Lauf erneut gesendet"}},
        {"put in the outbox",
         run({fresh(Fate::putAside, "/o/n.eml", "ohne /sofort")}),
         exitSuccess,
         "In den Postausgang gelegt: „/o/n.eml“ (ohne /sofort).",
         {}},
        {"/nachsenden, empty queue",
         run({}, true),
         exitSuccess,
         "Die Warteschlange ist leer, nichts zu senden.",
         {}},
        {"/nachsenden, all sent",
         run({message(Fate::sent, "/s/a.eml"), message(Fate::sent, "/s/b.eml")}, true),
         exitSuccess,
         at("Aus der Warteschlange gesendet: 2 Nachrichten@UM@."),
         {}},
        {"/nachsenden, one refused for now",
         run({message(Fate::sent, "/s/a.eml"),
              ownFailure(message(Fate::waiting, "/q/b.eml", "450"))},
             true),
         exitTempFail,
         at("Aus der Warteschlange gesendet: 1 Nachricht@UM@; 1 Nachricht liegt weiter in der "
            "Warteschlange für den nächsten Versuch: 450"),
         {"450. Die Nachricht liegt in „/q/b.eml“ und wird beim nächsten Lauf erneut gesendet"}},
        {"/nachsenden, server down",
         stopped(run({message(Fate::waiting, "/q/a.eml", down)}, true), down,
                 FailureKind::temporary),
         exitTempFail,
         "Nichts gesendet; 1 Nachricht liegt weiter in der Warteschlange für den nächsten "
         "Versuch: " +
             down,
         {down + ". 1 Nachricht in der Warteschlange „/q“ wird beim nächsten Lauf erneut "
                 "gesendet"}},
        {"/nachsenden, another mailer holds the queue",
         held(run({}, true)),
         exitTempFail,
         "Nichts gesendet: " + busy + ".",
         {busy + "; nichts gesendet"}},
    };
    // SCOPED_TRACE puts the case name on every failed expectation below, since the three checks do
    // not name the case themselves.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // summarize() works only from the report, so no server, queue or clock is involved.
        const MailerOutcome outcome = summarize(c.report);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.line, c.line);
        EXPECT_EQ(outcome.problems, c.problems);
    }
}

} // namespace
} // namespace wfb::mailer
