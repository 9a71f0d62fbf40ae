#pragma once
#include <cstddef>
#include <cstdint>

namespace opl {

// Formats one trace line into the engine's trace buffer and hands it to the message sink.
void traceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hexadecimal dump of traced data: view 0 (binary file) 32 bytes a line,
// view blank (text file) 16 bytes a line with a character column.
void traceDump(std::uint8_t view, const void* data, std::size_t length);

}  // namespace opl
