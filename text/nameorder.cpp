// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/nameorder.h"

#include "system/failure.h"

#include <unicode/ucol.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <dlfcn.h>
#include <memory>
#include <numeric>
#include <string>

// ICU is loaded only when there are two names to put in order: loading its libraries costs the
// run without a window about 2 MB of memory, and most days list one birthday or none. Its C
// functions carry the version in their names (ucol_open_72); the macros of ICU's headers name
// them so.
#define WFB_ICU_NAME_TEXT(name) #name
#define WFB_ICU_NAME(name) WFB_ICU_NAME_TEXT(name)

namespace wfb {
namespace {

constexpr const char* builtWithLibrary = "libicui18n.so." U_ICU_VERSION_SHORT;

// The library loaded; a test may name another.
std::string& icuLibrary() {
    static std::string library = builtWithLibrary;
    return library;
}

Failure unavailable(const std::string& reason) {
    return Failure("Die Sortierung nach Nachnamen ist nicht verfügbar (ICU: " + reason + ")");
}

// ICU's collation functions, loaded once for the rest of the run (the library stays mapped:
// its caches are in use until the end).
class Collation {
public:
    explicit Collation(const std::string& library)
        : handle_(::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        if (handle_ == nullptr) {
            const char* reason = ::dlerror();
            throw unavailable(reason != nullptr ? reason : library);
        }
        open = find<decltype(&ucol_open)>(WFB_ICU_NAME(ucol_open));
        close = find<decltype(&ucol_close)>(WFB_ICU_NAME(ucol_close));
        setStrength = find<decltype(&ucol_setStrength)>(WFB_ICU_NAME(ucol_setStrength));
        compare = find<decltype(&ucol_strcollUTF8)>(WFB_ICU_NAME(ucol_strcollUTF8));
        errorName = find<decltype(&u_errorName)>(WFB_ICU_NAME(u_errorName));
    }
    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;
    ~Collation() { ::dlclose(handle_); }

    decltype(&ucol_open) open = nullptr;
    decltype(&ucol_close) close = nullptr;
    decltype(&ucol_setStrength) setStrength = nullptr;
    decltype(&ucol_strcollUTF8) compare = nullptr;
    decltype(&u_errorName) errorName = nullptr;

private:
    template <typename Function>
    Function find(const char* name) {
        void* function = ::dlsym(handle_, name);
        if (function == nullptr) {
            ::dlclose(handle_);
            throw unavailable(icuLibrary() + " ohne " + name);
        }
        return reinterpret_cast<Function>(function);
    }

    void* handle_;
};

// Loaded on first use; a library that cannot be loaded is tried again at the next use.
std::unique_ptr<Collation>& loadedCollation() {
    static std::unique_ptr<Collation> loaded;
    return loaded;
}

const Collation& collation() {
    std::unique_ptr<Collation>& loaded = loadedCollation();
    if (!loaded) {
        loaded = std::make_unique<Collation>(icuLibrary());
    }
    return *loaded;
}

// The characters word sort passes over while the letters decide: the hyphen and the apostrophe.
bool passedOver(char c) {
    return c == '-' || c == '\'';
}

// The name without the characters word sort passes over.
std::string lettersOf(std::string_view name) {
    std::string letters;
    letters.reserve(name.size());
    for (const char c : name) {
        if (!passedOver(c)) {
            letters += c;
        }
    }
    return letters;
}

// A name with the letters a to z made capitals.
std::string upperAscii(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

} // namespace

void useCollationLibrary(std::string library) {
    icuLibrary() = library.empty() ? std::string(builtWithLibrary) : std::move(library);
    loadedCollation().reset();
}

std::vector<std::size_t> simpleTextOrder(std::span<const SortName> names) {
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::string> upper(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i]) {
            upper[i] = upperAscii(*names[i]);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (!names[a] || !names[b]) {
            return !names[a] && names[b];
        }
        // Compared as unsigned bytes: UTF-8 beyond ASCII after every ASCII letter.
        return std::ranges::lexicographical_compare(upper[a], upper[b], [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });
    return order;
}

std::vector<std::size_t> accessTextOrder(std::span<const SortName> names) {
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (names.size() < 2) {
        return order;
    }
    const Collation& icu = collation();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCollator, decltype(icu.close)> collator(icu.open("de_DE", &status),
                                                                   icu.close);
    if (U_FAILURE(status) || !collator) {
        throw unavailable(icu.errorName(status));
    }
    icu.setStrength(collator.get(), UCOL_SECONDARY);
    const auto compare = [&](std::string_view first, std::string_view second) {
        UErrorCode compared = U_ZERO_ERROR;
        return icu.compare(collator.get(), first.data(), static_cast<std::int32_t>(first.size()),
                           second.data(), static_cast<std::int32_t>(second.size()), &compared);
    };
    // Each name's letters, made once: the sort compares every name many times.
    std::vector<std::string> letters(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i]) {
            letters[i] = lettersOf(*names[i]);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const SortName& first = names[a];
        const SortName& second = names[b];
        if (!first || !second) {
            return !first && second;
        }
        const UCollationResult byLetters = compare(letters[a], letters[b]);
        if (byLetters != UCOL_EQUAL) {
            return byLetters == UCOL_LESS;
        }
        // Equal letters: the name without hyphens and apostrophes first, then where they stand.
        const bool firstHasMarks = letters[a].size() != first->size();
        const bool secondHasMarks = letters[b].size() != second->size();
        if (firstHasMarks != secondHasMarks) {
            return secondHasMarks;
        }
        return firstHasMarks && compare(*first, *second) == UCOL_LESS;
    });
    return order;
}

} // namespace wfb
