#pragma once
#include <array>
#include <cstdint>

#include "codepage/table_translation.h"
#include "common/byte_view.h"
#include "output/output_settings.h"

namespace opl {

// What the text or dump lines of one output file are made with, set up when the file
// is opened (the translation tables do not change while a file is written).
struct LineFormat {
    // Text: the EBCDIC-to-ASCII table. Dump: each byte as the character column shows
    // it, its translation when that is printable (X'21' to X'7E'), else a blank.
    PreparedTable table;
    // Text: the one byte whose translation is the blank, or -1 when there are none or
    // several. Blanks for the tab stops are then looked for in the record itself, which
    // needs nothing from the translation.
    int blankSource = -1;

    // The dump.
    std::uint32_t perLine = 16;    // bytes a line: 16, or 32 from an output LRECL of 120
    std::uint32_t firstBar = 49;   // column of the bar in front of the characters
    std::uint32_t lineLength = 0;  // a line with all its bytes, line end included
    // A line without bytes: blanks, the two bars and the line end.
    std::array<std::uint8_t, 128> empty{};
    // UTF-8 character column: per byte its character's encoding when the column shows
    // it, else a blank; length in [0], bytes in [1..3].
    bool utf8 = false;
    std::array<std::array<std::uint8_t, 4>, 256> shownUtf8{};
};

void prepareLineFormat(LineFormat& format, const OutputSettings& settings, ByteView lineEnd);

// Bytes of a dump line: byte i of the line's hexadecimal part goes to column
// 11 + 2i + i/4 + i/16 (groups of four with one blank between them and a second blank
// after sixteen); the offset is in columns 0-7.
constexpr std::uint32_t dumpHexColumn(std::uint32_t i) { return 11 + 2 * i + i / 4 + i / 16; }
inline constexpr std::uint32_t DUMP_WIDE_LRECL = 120;  // from this output LRECL on, 32 bytes a line

}  // namespace opl
