/*
 * Opens a catalogue row as a pair of tables, byte to code point and back, and empties it again.
 * The way back is built from the masked table, so a character found only at masked bytes turns
 * into the substitution byte.
 */
#include "codepage/code_page.h"

#include <algorithm>

namespace opl {

std::optional<CodePage> openCodePage(std::uint32_t number) {
    const CodePageEntry* entry = findCodePageEntry(number);
    if (entry == nullptr || entry->toUnicode == nullptr) return std::nullopt;

    CodePage page;
    page.entry = entry;
    page.substitution = entry->kind == CODE_PAGE_EBCDIC ? 0x3F : 0x1A;
    for (std::size_t b = 0; b < 256; ++b) {
        const std::uint16_t u = entry->toUnicode[b];
        // The range of fromUnicode follows the whole table, so a masked row
        // shares its base's range.
        if (u != NO_CHARACTER) page.maxCodePoint = std::max<std::uint32_t>(page.maxCodePoint, u);
        const bool masked = entry->subsetMask != nullptr && entry->subsetMask[b] != 0;
        page.toUnicode[b] = masked ? NO_CHARACTER : u;
    }
    // Starting from the substitution byte covers the code points in range that no byte maps to.
    page.fromUnicode.assign(page.maxCodePoint + 1, page.substitution);
    for (std::size_t b = 0; b < 256; ++b) {
        const std::uint16_t u = page.toUnicode[b];
        if (u != NO_CHARACTER) page.fromUnicode[u] = static_cast<std::uint8_t>(b);
    }
    return page;
}

void closeCodePage(CodePage& page) {
    page.entry = nullptr;
    page.toUnicode.fill(NO_CHARACTER);
    page.maxCodePoint = 0;
    page.substitution = 0;
    // Swapping with an empty vector lets the memory go; clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(page.fromUnicode);
}

}  // namespace opl
