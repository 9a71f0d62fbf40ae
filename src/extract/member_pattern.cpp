/*
 * Compiles a member selection once into EBCDIC codes and wildcard markers, then compares it with
 * directory names byte by byte. The markers are negative, so no name byte equals one.
 */
#include "extract/member_pattern.h"

#include <cstring>


namespace opl {

bool isMemberPattern(const char* text) { return std::strpbrk(text, "*%") != nullptr; }

MemberPattern8 compileMemberPattern(const TranslationTables& tables, const char* text) {
    MemberPattern8 p;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '*') {
            // A run of asterisks becomes one item: A**B compiles like A*B.
            if (p.items.empty() || p.items.back() != MemberPattern8::ANY_STRING)
                p.items.push_back(MemberPattern8::ANY_STRING);
        } else if (*c == '%') {
            p.items.push_back(MemberPattern8::ANY_CHARACTER);
        } else {
            char u = *c;
            if (u >= 'a' && u <= 'z') u = static_cast<char>(u - 'a' + 'A');
            p.items.push_back(tables.asciiToEbcdic[static_cast<std::uint8_t>(u)]);
        }
    }
    return p;
}

bool matchesMemberPattern(const MemberPattern8& pattern, const std::uint8_t* name) {
    // Padding is left out, so % never matches a trailing blank.
    std::size_t length = 8;
    while (length > 0 && name[length - 1] == 0x40) --length;
    // Greedy match with one backtrack point, the last "*" seen.
    const std::vector<int>& p = pattern.items;
    std::size_t pi = 0, ni = 0, starAt = p.size(), starName = 0;
    while (ni < length) {
        if (pi < p.size() && (p[pi] == MemberPattern8::ANY_CHARACTER || p[pi] == name[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == MemberPattern8::ANY_STRING) {
            starAt = pi++;
            starName = ni;
        } else if (starAt != p.size()) {
            // The last * takes one more byte and matching resumes after it: for *AB on AAB, B
            // fails at the second A, so * takes the first.
            pi = starAt + 1;
            ni = ++starName;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == MemberPattern8::ANY_STRING) ++pi;
    return pi == p.size();
}

}  // namespace opl
