#pragma once
#include <cstdint>

#include "extract/extract_request.h"
#include "extract/output_writer.h"

namespace opl {

// The text form of a record: `length` bytes, already stripped and cut to the
// output record length by the writer. Builds the line (translation, tab compression,
// line end) in the writer's buffer and writes it. Returns true on failure with
// returnCode and message set.
bool writeTextLine(ExtractRequest& request, OutputWriter& writer, const std::uint8_t* data, std::uint32_t length);

// Replaces runs of two or more blanks that reach a tab stop (a multiple of
// `tabWidth`, or the end of the line) by one tab, in place. Returns the new length.
std::uint32_t compressTabs(std::uint8_t* line, std::uint32_t length, std::uint32_t tabWidth);

}  // namespace opl
