#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "codepage/code_page_catalogue.h"

namespace opl {

// A catalogue row opened for building translation tables.
struct CodePage {
    const CodePageEntry* entry = nullptr;
    std::array<std::uint16_t, 256> toUnicode{};  // the row's table with its subset mask applied
    std::uint32_t maxCodePoint = 0;              // largest code point of the unmasked table
    std::uint8_t substitution = 0;               // X'3F' for EBCDIC, X'1A' for ASCII
    std::vector<std::uint8_t> fromUnicode;       // maxCodePoint + 1 bytes; highest byte wins
};

// The opened row that the number selects; none for an unknown number or a row without a table.
std::optional<CodePage> openCodePage(std::uint32_t number);

// Releases what openCodePage allocated; the page is empty afterwards.
void closeCodePage(CodePage& page);

}  // namespace opl
