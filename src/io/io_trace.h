#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace opl {

// The levels of the I/O trace (-iotrace); each shows what the one below shows, and more.
inline constexpr std::uint32_t TRACE_FAILURES = 1;    // failed opens, closes, removes, reads, writes, seeks, tells
inline constexpr std::uint32_t TRACE_OPENS = 2;       // successful opens, closes and removes, every access check
inline constexpr std::uint32_t TRACE_EVERY_CALL = 3;  // every read, write, seek and tell
inline constexpr std::uint32_t TRACE_DUMPS = 4;       // the data of every read and write, as a hexadecimal dump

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
