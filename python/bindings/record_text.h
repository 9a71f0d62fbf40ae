#pragma once
// Records decoded as Unicode text through a code page of the catalogue, built for the one
// call: the tables the extracts use stay as they are.
#include <array>
#include <cstdint>
#include <string>

#include "common/byte_view.h"
#include "common/result.h"

namespace pelmor {

class RecordText {
public:
    // The EBCDIC code page `number`, or ORF803E when the catalogue has no such page.
    [[nodiscard]] static opl::Result<RecordText> forCodePage(std::uint32_t number);

    // Appends the record as one line in UTF-8 and a line feed; with `strip` the characters
    // at its end up to U+0020 (blanks, controls) are left out, as a text extract does.
    void appendLine(std::string& text, opl::ByteView record, bool strip) const;

private:
    // Per EBCDIC byte: its UTF-8 encoding (length in [0], bytes in [1..3]), and its code point.
    std::array<std::array<std::uint8_t, 4>, 256> utf8_{};
    std::array<std::uint16_t, 256> codePoint_{};
};

}  // namespace pelmor
