#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/byte_view.h"
#include "common/result.h"

namespace opl {

class OutputWriter;

// The records of a text or dump file written ahead by a writer pool, kept as they come:
// their lines are made later, on the thread that writes the file, by the same line
// makers as a file written at once. Each entry is a head of 4 bytes (the top bit marks a
// directory entry, the next one a run of records of one length), then the bytes.
namespace record_log {

// Appends one record or directory entry; false, with the log unchanged, when the log
// would grow beyond `limit` bytes.
[[nodiscard]] bool append(std::vector<std::uint8_t>& log, std::size_t limit, ByteView bytes, bool directoryEntry);
// Appends `count` records of one length, back to back, in one piece; false as append().
[[nodiscard]] bool appendRun(std::vector<std::uint8_t>& log, std::size_t limit, ByteView records,
                             std::uint32_t count);
// Hands the logged records to `writer`, open on the file, as they came.
[[nodiscard]] Status replay(ByteView log, OutputWriter& writer);

}  // namespace record_log

}  // namespace opl
