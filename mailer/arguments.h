// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wfb::mailer {

// What the command line asks for. The main program passes six arguments:
//   /s:<subject> /b:<body file> /e:<sender address> /n:<sender name> /to:<recipients> /sofort
// in any order; or "/nachsenden" alone; or "/pruefen", with the sender (/e:) and the recipients
// (/to:) a send would name when the server is to be asked about them. Values are the bytes as
// given: the subject, the name and the addresses come from the main program's Windows-1252
// settings, the body file path from the file system.
struct MailerArguments {
    std::string subject;                 // /s:, may be empty
    std::string bodyFile;                // /b:, required
    std::string senderAddress;           // /e:, required
    std::string senderName;              // /n:, may be empty or missing: no display name
    std::vector<std::string> recipients; // /to:, one or more, separated by "," or ";"
    bool sendNow = false;                // /sofort
    bool resend = false;                 // /nachsenden, alone: send what waits in the queue
    bool check = false;                  // /pruefen: check the installation, send nothing
};

// Reads the arguments (without the program name). An unknown, repeated or empty argument, a
// missing body file, sender or recipient, "/nachsenden" with anything else, or "/pruefen" with
// anything but /e: and /to: throws a Failure (kind: usage) naming it.
MailerArguments parseArguments(const std::vector<std::string>& arguments);

// The addresses of a recipient list: split at "," and ";", blanks and tabs around each address
// taken off, empty pieces left out.
std::vector<std::string> splitRecipients(std::string_view list);

} // namespace wfb::mailer
