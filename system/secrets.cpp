// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/secrets.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace wfb {
namespace {

constexpr std::string_view hidden = "***";

struct Secrets {
    std::mutex lock;
    std::vector<std::string> values;
};

Secrets& secrets() {
    static Secrets* const all = new Secrets; // never destroyed: failures may come late
    return *all;
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSchemeCharacter(char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where the token that holds the '@' at "at" begins: after a blank or a quote, the German quotes
// of our messages included.
std::size_t tokenStart(std::string_view text, std::size_t at) {
    for (std::size_t i = at; i > 0; --i) {
        const char c = text[i - 1];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' ||
            c == '(' || c == '[' || c == '=') {
            return i;
        }
        // „ (E2 80 9E), “ (E2 80 9C), ” (E2 80 9D): their last byte ends the token.
        if (i >= 3 && text[i - 3] == '\xE2' && text[i - 2] == '\x80' &&
            (c == '\x9E' || c == '\x9C' || c == '\x9D')) {
            return i;
        }
    }
    return 0;
}

// Where the user information begins in the token, or npos when the '@' is no URL's (a mail
// address like noreply@example.com, an argument like /to:a@example.com).
std::size_t userInfoStart(std::string_view token) {
    // scheme: and one or more slashes, as in smtp://, smtp:/ or file:///, at the token's start or
    // after a slash (a URL taken for a folder name and put behind another folder)
    for (auto colon = token.find(":/"); colon != std::string_view::npos;
         colon = token.find(":/", colon + 1)) {
        std::size_t scheme = colon;
        while (scheme > 0 && isSchemeCharacter(token[scheme - 1])) {
            --scheme;
        }
        if (scheme < colon && isAsciiLetter(token[scheme]) &&
            (scheme == 0 || token[scheme - 1] == '/')) {
            return token.find_first_not_of('/', colon + 1);
        }
    }
    // //user@host, the URL without its scheme
    if (token.starts_with("//")) {
        return token.find_first_not_of('/');
    }
    // user:password@host, or scheme:user:password@host: a colon before the '@'
    if (!token.starts_with('/') && token.find(':') != std::string_view::npos) {
        return 0;
    }
    return std::string_view::npos;
}

std::string withoutUserInfo(std::string_view text) {
    std::string out;
    std::size_t done = 0;
    for (auto at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
        const std::size_t start = tokenStart(text, at);
        if (start < done) {
            continue; // a second '@' in a token already blotted out up to its first
        }
        // The user information may hold '@' itself: blot out up to the token's last '@'.
        auto end = at;
        for (auto next = text.find('@', end + 1);
             next != std::string_view::npos && tokenStart(text, next) == start;
             next = text.find('@', next + 1)) {
            end = next;
        }
        const auto token = text.substr(start, end - start);
        const auto info = userInfoStart(token);
        if (info == std::string_view::npos || info >= token.size()) {
            at = end;
            continue;
        }
        out.append(text.substr(done, start + info - done));
        out.append(hidden);
        done = end;
        at = end;
    }
    out.append(text.substr(done));
    return out;
}

} // namespace

void keepSecret(std::string_view value) {
    if (value.empty()) {
        return;
    }
    Secrets& all = secrets();
    const std::lock_guard<std::mutex> guard(all.lock);
    if (std::find(all.values.begin(), all.values.end(), value) == all.values.end()) {
        all.values.emplace_back(value);
        // The longest first, so that a secret inside another leaves nothing of it behind.
        std::sort(all.values.begin(), all.values.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    }
}

std::string redacted(std::string_view text) {
    std::string result(text);
    {
        Secrets& all = secrets();
        const std::lock_guard<std::mutex> guard(all.lock);
        for (const auto& secret : all.values) {
            for (auto at = result.find(secret); at != std::string::npos;
                 at = result.find(secret, at + hidden.size())) {
                result.replace(at, secret.size(), hidden);
            }
        }
    }
    return withoutUserInfo(result);
}

} // namespace wfb
