// SPDX-License-Identifier: GPL-3.0-or-later
#include "message.h"

#include "system/failure.h"

#include <array>

namespace wfb::mailer {
namespace {

// The 78-character limit is compared against by headerText, by mailbox and by the To line that
// composeMessage builds; an address longer than the limit still goes on a line of its own.
constexpr std::size_t maxLine = 78;        // recommended longest header line, without CR LF
constexpr std::size_t maxBodyLine = 76;    // longest quoted-printable line, without CR LF
// 39 bytes are 13 base64 groups, which makes 52 characters; with "=?UTF-8?B?" (10) and "?=" (2)
// around them, a word is 64 characters long.
constexpr std::size_t maxWordBytes = 39;   // UTF-8 bytes per encoded word: 64 characters each
// A continuation line begins with a blank, so a reader that unfolds the header joins the words
// back into one value.
constexpr std::string_view fold = "\r\n "; // a header line continues after CR LF and a blank

// An empty text counts as printable. Tab and every byte from 0x80 up are refused whether char is
// signed or not: negative values fail the first test, large ones the second.
bool isPrintableAscii(std::string_view text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// The characters of an atom (RFC 5322 atext).
bool isAtext(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // These are the specials RFC 5322 allows in an atom besides letters and digits; a dot is not
    // among them, so callers allow it separately.
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Standard base64 alphabet with "=" padding. For example, "ab" skips the loop (0+2 < 2 fails) and
// takes the two-byte branch: 0x616200 gives digits 24, 22 and 8, so the result is "YWI=".
std::string base64(std::string_view bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Full three-byte groups come first; one or two bytes may be left over for the padded branches
    // below.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// The text as RFC 2047 encoded words, each holding whole UTF-8 characters, one word per line.
std::vector<std::string> encodedWords(std::string_view utf8) {
    std::vector<std::string> words;
    while (!utf8.empty()) {
        // For example, 38 ASCII bytes followed by "ä" (C3 A4) give length 39. Byte 39 is the
        // continuation byte A4, so the length backs up to 38, and "ä" starts the next word.
        std::size_t length = std::min(utf8.size(), maxWordBytes);
        // Never end a word inside a character: back up to the start of the one that is cut.
        while (length < utf8.size() && length > 0 &&
               (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) {
            --length;
        }
        // Length falls to 0 only when every byte after the first within the window is a
        // continuation byte; cutting at the window then still consumes bytes, so the loop always
        // ends.
        if (length == 0) { // not UTF-8 at all; the bytes still go out whole
            length = std::min(utf8.size(), maxWordBytes);
        }
        words.push_back("=?UTF-8?B?" + base64(utf8.substr(0, length)) + "?=");
        utf8.remove_prefix(length);
    }
    return words;
}

// Each word after the first goes on a continuation line of its own.
std::string joinFolded(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) {
        if (!out.empty()) {
            out += fold;
        }
        out += word;
    }
    return out;
}

// Quoted-printable wants upper-case hex digits.
std::string hexByte(unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return {'=', digits[byte >> 4], digits[byte & 15]};
}

// Appends one line of the body, without its line break, as quoted-printable.
// softBreakAfter: the text ends with this line and a soft line break, whose "=" needs room too.
void encodeLine(std::string& out, std::string_view line, bool softBreakAfter) {
    // The column counts characters on the current output line, so it restarts after every soft
    // break.
    std::size_t column = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        // Space (32) lies outside 33..126, so blanks and tabs are literal only by the second
        // clause, and only when not last on the line.
        const bool literal =
            (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        std::string token = literal ? std::string(1, static_cast<char>(c)) : hexByte(c);
        // Room for the "=" of a soft line break unless this ends the line.
        if (column + token.size() > (last && !softBreakAfter ? maxBodyLine : maxBodyLine - 1)) {
            out += "=\r\n";
            column = 0;
        }
        // A full stop at the start of a line means something to SMTP, "From " to mbox files.
        if (column == 0 && (c == '.' || (c == 'F' && line.substr(i).starts_with("From ")))) {
            // The token grows from 1 to 3 characters after the room check; at column 0 that still
            // fits within 76.
            token = hexByte(c);
        }
        out += token;
        column += token.size();
    }
}

} // namespace

// Only CR, LF and NUL are rewritten; every other byte, including other control characters, passes
// through unchanged.
std::string shownValue(std::string_view value) {
    std::string text;
    for (const char c : value) {
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\0') {
            text += "\\0";
        } else {
            text += c;
        }
    }
    return quoted(text);
}

void checkHeaderValue(std::string_view what, std::string_view value) {
    // The explicit length of 3 matters: built from the literal alone, the view would stop at the
    // NUL and cover only CR and LF.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw Failure(std::string(what) + " " + shownValue(value) +
                      " enthält einen Zeilenumbruch (CR oder LF) oder ein Nullzeichen. So ein "
                      "Wert könnte der Nachricht weitere Kopfzeilen unterschieben; es wird "
                      "nichts gesendet");
    }
}

void checkAddress(std::string_view what, std::string_view address) {
    // The header check runs first, so an address holding CR or LF gets the line-break message
    // rather than an address message.
    checkHeaderValue(what, address);
    const auto fail = [&](std::string_view why) {
        throw Failure(std::string(what) + " " + shownValue(address) +
                      " ist keine gültige Mailadresse: " + std::string(why));
    };
    if (address.empty()) {
        fail("Die Adresse ist leer");
    }
    if (address.size() > 254) {
        fail("Sie ist länger als 254 Zeichen");
    }
    // The last "@" splits the address; any earlier "@" stays in the local part and is refused
    // there. For example, "a@b@c" fails on the local part "a@b".
    const auto at = address.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) {
        fail("Erwartet wird name@domain");
    }
    const auto local = address.substr(0, at);
    const auto domain = address.substr(at + 1);
    if (local.size() > 64) {
        fail("Der Teil vor dem @ ist länger als 64 Zeichen");
    }
    for (const char c : local) {
        if (!isAtext(c) && c != '.') {
            fail("Vor dem @ stehen nur Buchstaben ohne Umlaute, Ziffern und !#$%&'*+-/=?^_`{|}~. "
                 "(keine Leerzeichen, Klammern, Anführungszeichen oder zweites @)");
        }
    }
    // The local part is not empty here, since at == 0 was refused above, so front() and back() are
    // valid.
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) {
        fail("Vor dem @ darf kein Punkt am Anfang, am Ende oder doppelt stehen");
    }
    std::size_t labelStart = 0;
    // The loop runs to i == size so that the last label is checked as well. "a..b" and a trailing
    // dot as in "example.com." both produce an empty label and fail.
    for (std::size_t i = 0; i <= domain.size(); ++i) {
        if (i == domain.size() || domain[i] == '.') {
            const auto label = domain.substr(labelStart, i - labelStart);
            if (label.empty() || label.front() == '-' || label.back() == '-') {
                fail("Der Domainname nach dem @ ist ungültig");
            }
            labelStart = i + 1;
            continue;
        }
        const char c = domain[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-')) {
            fail("Nach dem @ stehen nur Buchstaben ohne Umlaute, Ziffern, Bindestriche und "
                 "Punkte");
        }
    }
}

std::string messageIdFor(std::string_view unique, std::string_view senderAddress) {
    const auto at = senderAddress.rfind('@');
    const auto domain =
        at == std::string_view::npos ? std::string_view("localhost") : senderAddress.substr(at + 1);
    // Appended piece by piece: GCC 12 at -O3 takes "<" + std::string(...) for an overlapping
    // copy (a false -Wrestrict).
    std::string id = "<";
    id.append(unique).append("@").append(domain).append(">");
    return id;
}

std::string formatDate(std::time_t date) {
    // Fixed English names keep the Date header the same under any C locale; only %H:%M:%S %z comes
    // from strftime.
    static constexpr std::array<const char*, 7> days = {"Sun", "Mon", "Tue", "Wed",
                                                        "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    if (::localtime_r(&date, &local) == nullptr) {
        throw Failure("Die Uhrzeit " + std::to_string(date) +
                      " lässt sich nicht in Ortszeit umrechnen");
    }
    char clock[32];
    std::strftime(clock, sizeof clock, "%H:%M:%S %z", &local);
    // The day has no leading zero (to_string), and tm_year counts from 1900.
    return std::string(days[local.tm_wday]) + ", " + std::to_string(local.tm_mday) + " " +
           months[local.tm_mon] + " " + std::to_string(local.tm_year + 1900) + " " + clock;
}

std::string quotedPrintable(std::string_view text) {
    std::string out;
    // The extra quarter is only a guess at the encoding overhead; the string grows as needed.
    out.reserve(text.size() + text.size() / 4);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find_first_of("\r\n", pos);
        // softBreakAfter is true only for the last line when the text does not end in a line
        // break.
        encodeLine(out, text.substr(pos, end - pos), end == std::string_view::npos);
        if (end == std::string_view::npos) {
            out += "=\r\n"; // no line break at the end: none is added
            break;
        }
        out += "\r\n";
        // CR LF is stepped over as one break; a lone CR or LF is one break each. "a\n" ends at pos
        // 2 == size, giving "a\r\n" with no soft break. An empty body gives an empty result.
        pos = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return out;
}

std::string headerText(std::string_view utf8, std::size_t nameLength) {
    // Text that contains "=?" or has a blank at either end is encoded as well. The length test
    // adds 2 for ": ", so after "Subject" (7) a value of at most 69 bytes stays plain; an empty
    // value stays plain and empty.
    const bool plain = isPrintableAscii(utf8) && utf8.find("=?") == std::string_view::npos &&
                       !utf8.starts_with(' ') && !utf8.ends_with(' ') &&
                       nameLength + 2 + utf8.size() <= maxLine;
    return plain ? std::string(utf8) : joinFolded(encodedWords(utf8));
}

std::string mailbox(std::string_view name, std::string_view address) {
    std::string angle = "<"; // appended, not "<" + std::string: see messageIdFor
    angle.append(address).append(">");
    if (name.empty()) {
        return std::string(address);
    }
    // Continuation lines begin with the blank of fold, so their words start at column 1.
    constexpr std::size_t start = 6; // "From: "
    // An ASCII name that does not fit on the line even quoted falls through to encoded words too.
    if (isPrintableAscii(name) && name.find("=?") == std::string_view::npos) {
        // Plain words need no quotes; anything else in ASCII goes in a quoted string.
        bool atoms = !name.starts_with(' ') && !name.ends_with(' ') &&
                     name.find("  ") == std::string_view::npos;
        for (const char c : name) {
            atoms = atoms && (c == ' ' || isAtext(c));
        }
        std::string phrase;
        if (atoms) {
            phrase = name;
        } else {
            phrase = "\"";
            for (const char c : name) {
                if (c == '"' || c == '\\') {
                    phrase += '\\';
                }
                phrase += c;
            }
            phrase += '"';
        }
        if (start + phrase.size() + 1 + angle.size() <= maxLine) {
            return phrase + " " + angle;
        }
    }
    // The name is not empty here, so words holds at least one element and back() is valid.
    const auto words = encodedWords(name);
    std::string out = joinFolded(words);
    const std::size_t lastLine = (words.size() == 1 ? start : 1) + words.back().size();
    out += lastLine + 1 + angle.size() <= maxLine ? std::string(" ") : std::string(fold);
    return out + angle;
}

std::string composeMessage(const MailMessage& message, std::time_t date,
                           std::string_view messageId) {
    // Every check runs before any text is built, so a failure composes nothing.
    checkHeaderValue("Der Betreff", message.subject);
    checkHeaderValue("Der Absendername", message.senderName);
    checkAddress("Der Absender", message.senderAddress);
    if (message.recipients.empty()) {
        throw Failure("Die Nachricht hat keinen Empfänger");
    }
    for (const auto& recipient : message.recipients) {
        checkAddress("Der Empfänger", recipient);
    }
    checkHeaderValue("Die Message-ID", messageId);

    std::string to = "To: ";
    std::size_t column = to.size();
    for (std::size_t i = 0; i < message.recipients.size(); ++i) {
        const auto& recipient = message.recipients[i];
        if (i > 0) {
            to += ',';
            ++column;
            // The break comes after the comma, and the blank added next opens the continuation
            // line. For example, at column 71 a 10-character recipient needs 71+1+10=82 > 78, so
            // it moves down.
            if (column + 1 + recipient.size() > maxLine) {
                to += "\r\n";
                column = 0;
            }
            to += ' ';
            ++column;
        }
        to += recipient;
        column += recipient.size();
    }

    std::string out;
    out += "From: " + mailbox(message.senderName, message.senderAddress) + "\r\n";
    out += to + "\r\n";
    // 7 is the length of "Subject".
    out += "Subject: " + headerText(message.subject, 7) + "\r\n";
    out += "Date: " + formatDate(date) + "\r\n";
    out += "Message-ID: " + std::string(messageId) + "\r\n";
    // Sent by a program, not a person (RFC 3834): out-of-office replies stay away.
    out += "Auto-Submitted: auto-generated\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: quoted-printable\r\n";
    // The empty line separates the header from the body.
    out += "\r\n";
    out += quotedPrintable(message.body);
    return out;
}

} // namespace wfb::mailer
