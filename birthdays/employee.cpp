// SPDX-License-Identifier: GPL-3.0-or-later
#include "birthdays/employee.h"

namespace wfb {
namespace {

// The most rows a message names one by one; more are counted.
constexpr std::size_t rowsNamed = 10;

} // namespace

// Trimming touches only the ends of the joined string. ("", "Meier") gives " Meier" and then
// "Meier", while blanks inside a name stay.
std::string fullName(std::string_view firstName, std::string_view lastName) {
    const std::string name = std::string(firstName) + " " + std::string(lastName);
    const auto first = name.find_first_not_of(' ');
    // Both names are empty or blank.
    if (first == std::string::npos) {
        return {};
    }
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

void UnreadableRows::add(std::string_view name, std::size_t position, std::string_view reason) {
    // Every row is counted, but only the first rowsNamed (10) are named. throwIfAny gives the rest
    // as a number.
    ++count_;
    if (rows_.size() < rowsNamed) {
        // A row without a readable name is named by its position instead.
        rows_.push_back((name.empty() ? "die " + std::to_string(position) + ". Zeile"
                                      : "die Zeile von " + std::string(name)) +
                        " " + std::string(reason));
    }
}

void UnreadableRows::throwIfAny() const {
    if (damage_.empty() && count_ == 0) {
        return;
    }
    std::string message = damage_;
    if (count_ > 0) {
        if (!message.empty()) {
            message += ".\n";
        }
        message +=
            where_ + (count_ == 1
                          ? std::string(" ist eine Zeile nicht lesbar und fehlt in der Liste: ")
                          : " sind " + std::to_string(count_) +
                                " Zeilen nicht lesbar und fehlen in der Liste: ");
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            message += (i == 0 ? "" : "; ") + rows_[i];
        }
        // For example, with 13 rows the ten named ones are followed by "; und 3 weitere".
        if (count_ > rows_.size()) {
            message += "; und " + std::to_string(count_ - rows_.size()) + " weitere";
        }
    }
    throw IncompleteRead(message);
}

} // namespace wfb
