/*
 * Checks the label's six characters, then takes whole months off the day of the year until what is
 * left falls inside one.
 */
#include "tape/label_date.h"

#include <cstdio>

namespace opl {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

bool leapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::optional<std::string> labelDate(const std::string& created) {
    if (created.size() != 6 || (created[0] != ' ' && !digit(created[0]))) return std::nullopt;
    for (std::size_t i = 1; i < 6; ++i)
        if (!digit(created[i])) return std::nullopt;
    const unsigned century = created[0] == ' ' ? 19 : 20 + static_cast<unsigned>(created[0] - '0');
    const unsigned year = century * 100 + static_cast<unsigned>((created[1] - '0') * 10 + (created[2] - '0'));
    unsigned day = static_cast<unsigned>((created[3] - '0') * 100 + (created[4] - '0') * 10 + (created[5] - '0'));
    const unsigned lengths[12] = {31, leapYear(year) ? 29u : 28u, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day == 0 || day > (leapYear(year) ? 366u : 365u)) return std::nullopt;
    // The range check above keeps the index inside the table. For "024060" the year is 2024 and
    // the day 60; January takes 31, the 29 left fit February's 29, and the result is 2024-02-29.
    unsigned month = 0;
    while (day > lengths[month]) day -= lengths[month++];
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month + 1, day);
    return std::string(text);
}

}  // namespace opl
