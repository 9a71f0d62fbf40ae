#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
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

inline constexpr std::uint32_t LOG_DIRECTORY_ENTRY = 0x80000000u;
inline constexpr std::uint32_t LOG_RUN = 0x40000000u;  // the count in the head, then the length in 4 bytes
inline constexpr std::uint32_t LOG_SIZE = 0x3FFFFFFFu;

// Appends one record or directory entry; false, with the log unchanged, when the log
// would grow beyond `limit` bytes. Inline: it comes once a record.
[[nodiscard]] inline bool append(std::vector<std::uint8_t>& log, std::size_t limit, ByteView bytes,
                                 bool directoryEntry) {
    if (log.size() + 4 + bytes.size() > limit) return false;
    std::uint32_t head = static_cast<std::uint32_t>(bytes.size());
    if (directoryEntry) head |= LOG_DIRECTORY_ENTRY;
    const std::size_t at = log.size();
    log.resize(at + 4 + bytes.size());
    std::memcpy(log.data() + at, &head, 4);
    if (!bytes.empty()) std::memcpy(log.data() + at + 4, bytes.data(), bytes.size());
    return true;
}

// Appends `count` records of one length, back to back, in one piece (the decoding thread
// copies a block's records at once); false as append().
[[nodiscard]] inline bool appendRun(std::vector<std::uint8_t>& log, std::size_t limit, ByteView records,
                                    std::uint32_t count) {
    if (log.size() + 8 + records.size() > limit) return false;
    const std::uint32_t head = count | LOG_RUN;
    const auto length = static_cast<std::uint32_t>(records.size() / count);
    const std::size_t at = log.size();
    log.resize(at + 8 + records.size());
    std::memcpy(log.data() + at, &head, 4);
    std::memcpy(log.data() + at + 4, &length, 4);
    std::memcpy(log.data() + at + 8, records.data(), records.size());
    return true;
}
// Hands the logged records to `writer`, open on the file, as they came.
[[nodiscard]] Status replay(ByteView log, OutputWriter& writer);

}  // namespace record_log

}  // namespace opl
