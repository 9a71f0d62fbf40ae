#pragma once
#include <cstdint>

#include "common/byte_view.h"
#include "common/result.h"

namespace opl {

class OutputWriter;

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

}  // namespace opl
