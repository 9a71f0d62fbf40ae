#pragma once
#include <cstdint>

#include "common/byte_view.h"
#include "common/result.h"

namespace opl {

class OutputWriter;
class PreparedTable;

// The text form of a record: stripped and cut to the output record length as the
// settings ask, translated, with tab compression and the line end, built where it
// waits to be written. Fails with the writer's recordTooLong() for a record longer
// than the output record length without OPT_TRUNCATE.
[[nodiscard]] Status writeTextLine(OutputWriter& writer, ByteView record);

// Replaces runs of two or more blanks that reach a tab stop (a multiple of
// `tabWidth`, or the end of the line) by one tab, in place. Returns the new length.
// The blank and the tab are ASCII's unless given (EBCDIC X'40' and X'05').
std::uint32_t compressTabs(std::uint8_t* line, std::uint32_t length, std::uint32_t tabWidth, std::uint8_t blank = ' ',
                           std::uint8_t tab = '\t');

// The length of `line` without the bytes at its end that are X'20' or below.
std::uint32_t lengthWithoutTrailingControls(const std::uint8_t* line, std::uint32_t length);

// The ways a single-byte text line is made, for the tests that hold them against each
// other. Both put the record's `n` bytes through the table into `line` (room for `n`),
// strip what becomes X'20' or below at the end when asked, and return the line's length:
// above `maximum`, the line is too long (no tabs were set); else the length with runs of
// blanks compressed to tabs when `tabWidth` is not 0.
namespace text_line_paths {
// Sixteen bytes, passed in two registers.
struct AsciiLine {
    const PreparedTable* table;
    std::uint32_t maximum;
    std::int16_t blankSource;  // the one byte the table makes a blank, else -1
    std::uint8_t tabWidth;
    bool strip;
};
static_assert(sizeof(AsciiLine) == 16);
std::uint32_t portable(std::uint8_t* line, const std::uint8_t* record, std::uint32_t n, AsciiLine how);
// AVX-512 F, BW and VBMI: true when this processor runs avx512(), which must not be
// called otherwise.
bool hasAvx512();
std::uint32_t avx512(std::uint8_t* line, const std::uint8_t* record, std::uint32_t n, AsciiLine how);
}  // namespace text_line_paths

}  // namespace opl
