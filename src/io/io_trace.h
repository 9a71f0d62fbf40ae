#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace opl {

// Formats one trace line into the engine's trace buffer and hands it to the message sink.
void traceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While `capture` is set, the lines this thread traces are appended to it instead of going
// to the message sink: work done ahead of its turn (a member file written by a pool thread)
// shows its lines when its outcome is reported, in member order. Null ends the capture.
void captureTrace(std::string* capture);

// Hexadecimal dump of traced data: view 0 (binary file) 32 bytes a line,
// view blank (text file) 16 bytes a line with a character column.
void traceDump(std::uint8_t view, const void* data, std::size_t length);

}  // namespace opl
