/*
 * Builds the byte tables between an ASCII and an EBCDIC page by way of Unicode. Each ASCII byte's
 * character is first looked up exactly in the EBCDIC page, which sets both directions at once. A
 * second pass, run only when some character found no match, tries the other members of its
 * look-alike group. Entries that neither pass sets keep the substitution byte filled in at the
 * start.
 */
#include "codepage/translation_build.h"

#include <algorithm>
#include <array>
#include <optional>

namespace opl {
namespace {

constexpr std::uint8_t ASCII_SUBSTITUTION = 0x1A;
constexpr std::uint8_t EBCDIC_SUBSTITUTION = 0x3F;

struct LookAlikeGroup {
    std::array<std::uint16_t, 4> codePoints;
    // Entries in use; the rest are zero and must stay out of the search, or U+0000 would find a
    // group.
    std::size_t size;
};

// Searched in this order; within a group the first usable stand-in wins.
constexpr LookAlikeGroup lookAlikeGroups[] = {
    {{0x2022, 0x2219, 0x00B7, 0x0387}, 4},
    {{0x00B0, 0x00BA, 0x02DA, 0x2070}, 4},
    {{0x00AF, 0x203E}, 2},
    {{0x0060, 0x0300}, 2},
    {{0x00B4, 0x0301, 0x0384}, 3},
    {{0x00B5, 0x03BC}, 2},
    {{0x00D0, 0x0110}, 2},
    {{0x0021, 0x01C3}, 2},
    {{0x005C, 0x2216}, 2},
    {{0x007E, 0x223C}, 2},
    {{0x0394, 0x2206}, 2},
    {{0x03B1, 0x237A}, 2},
    {{0x03B9, 0x2373}, 2},
    {{0x03C1, 0x2374}, 2},
    {{0x03C9, 0x2375}, 2},
};

// The byte of the page that stands exactly for the code point, if any.
std::optional<std::uint8_t> exactByte(const CodePage& page, std::uint32_t codePoint) {
    if (codePoint > page.maxCodePoint || codePoint >= page.fromUnicode.size()) return std::nullopt;
    const std::uint8_t b = page.fromUnicode[codePoint];
    // The way back must give the same code point; a fromUnicode entry that leads to another
    // character is no match.
    if (page.toUnicode[b] != codePoint) return std::nullopt;
    return b;
}

}  // namespace

std::span<const std::uint16_t> lookAlikeGroup(std::uint16_t codePoint) {
    for (const LookAlikeGroup& group : lookAlikeGroups) {
        const std::span<const std::uint16_t> members(group.codePoints.data(), group.size);
        if (std::find(members.begin(), members.end(), codePoint) != members.end()) return members;
    }
    return {};
}

TranslationTables buildTranslationTables(const CodePage& ascii, const CodePage& ebcdic) {
    TranslationTables tables;
    std::fill(std::begin(tables.asciiToEbcdic), std::end(tables.asciiToEbcdic), EBCDIC_SUBSTITUTION);
    std::fill(std::begin(tables.ebcdicToAscii), std::end(tables.ebcdicToAscii), ASCII_SUBSTITUTION);

    bool anyUnmatched = false;
    for (std::size_t a = 0; a < 256; ++a) {
        const std::uint16_t u = ascii.toUnicode[a];
        if (u == NO_CHARACTER) continue;
        if (const std::optional<std::uint8_t> e = exactByte(ebcdic, u)) {
            tables.asciiToEbcdic[a] = *e;
            tables.ebcdicToAscii[*e] = static_cast<std::uint8_t>(a);
        } else {
            anyUnmatched = true;
        }
    }
    if (!anyUnmatched) return tables;

    // Later ASCII bytes overwrite the reverse entry, so the highest one that
    // reaches an EBCDIC byte decides its translation.
    for (std::size_t a = 0; a < 256; ++a) {
        const std::uint16_t u = ascii.toUnicode[a];
        if (u == NO_CHARACTER) continue;
        if (u <= ebcdic.maxCodePoint && tables.asciiToEbcdic[a] != EBCDIC_SUBSTITUTION) continue;
        for (const std::uint16_t v : lookAlikeGroup(u)) {
            if (v == u) continue;
            if (const std::optional<std::uint8_t> e = exactByte(ebcdic, v)) {
                tables.asciiToEbcdic[a] = *e;
                // This can replace a pairing from the first pass. If the ASCII page has U+00AF and
                // U+203E but the EBCDIC page only U+00AF, both ASCII bytes go to that one EBCDIC
                // byte, which then comes back as the byte of U+203E.
                tables.ebcdicToAscii[*e] = static_cast<std::uint8_t>(a);
                break;
            }
        }
    }
    return tables;
}

}  // namespace opl
