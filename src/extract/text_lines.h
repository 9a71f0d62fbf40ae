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

}  // namespace opl
