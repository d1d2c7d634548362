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

constexpr const char* icuLibrary = "libicui18n.so." U_ICU_VERSION_SHORT;

Failure unavailable(const std::string& reason) {
    return Failure("Die Sortierung nach Nachnamen ist nicht verfügbar (ICU: " + reason + ")");
}

// ICU's collation functions, loaded once for the rest of the run (the library stays mapped:
// its caches are in use until the end).
class Collation {
public:
    Collation() : handle_(::dlopen(icuLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        if (handle_ == nullptr) {
            const char* reason = ::dlerror();
            throw unavailable(reason != nullptr ? reason : icuLibrary);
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
            throw unavailable(std::string(icuLibrary) + " ohne " + name);
        }
        return reinterpret_cast<Function>(function);
    }

    void* handle_;
};

const Collation& collation() {
    static const Collation loaded;
    return loaded;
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

} // namespace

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
