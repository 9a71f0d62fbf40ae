#include "output/record_log.h"

#include <cstring>

#include "output/output_writer.h"

namespace opl::record_log {

namespace {

constexpr std::uint32_t DIRECTORY_ENTRY = 0x80000000u;
constexpr std::uint32_t RUN = 0x40000000u;  // the count in the head, then the length in 4 bytes
constexpr std::uint32_t SIZE = 0x3FFFFFFFu;

}  // namespace

bool append(std::vector<std::uint8_t>& log, std::size_t limit, ByteView bytes, bool directoryEntry) {
    if (log.size() + 4 + bytes.size() > limit) return false;
    std::uint32_t head = static_cast<std::uint32_t>(bytes.size());
    if (directoryEntry) head |= DIRECTORY_ENTRY;
    const std::size_t at = log.size();
    log.resize(at + 4 + bytes.size());
    std::memcpy(log.data() + at, &head, 4);
    if (!bytes.empty()) std::memcpy(log.data() + at + 4, bytes.data(), bytes.size());
    return true;
}

// The decoding thread copies a block's records at once.
bool appendRun(std::vector<std::uint8_t>& log, std::size_t limit, ByteView records, std::uint32_t count) {
    if (log.size() + 8 + records.size() > limit) return false;
    const std::uint32_t head = count | RUN;
    const auto length = static_cast<std::uint32_t>(records.size() / count);
    const std::size_t at = log.size();
    log.resize(at + 8 + records.size());
    std::memcpy(log.data() + at, &head, 4);
    std::memcpy(log.data() + at + 4, &length, 4);
    std::memcpy(log.data() + at + 8, records.data(), records.size());
    return true;
}

Status replay(ByteView log, OutputWriter& writer) {
    std::size_t at = 0;
    while (at + 4 <= log.size()) {
        std::uint32_t head = 0;
        std::memcpy(&head, log.data() + at, 4);
        if ((head & RUN) != 0) {
            std::uint32_t length = 0;
            std::memcpy(&length, log.data() + at + 4, 4);
            const std::uint8_t* record = log.data() + at + 8;
            const std::uint32_t count = head & SIZE;
            at += 8 + std::size_t{count} * length;
            for (std::uint32_t i = 0; i < count; ++i, record += length) {
                if (Status s = writer.writeRecord(ByteView(record, length)); s.failed()) return s;
            }
            continue;
        }
        const std::uint32_t length = head & ~DIRECTORY_ENTRY;
        const ByteView bytes(log.data() + at + 4, length);
        at += 4 + std::size_t{length};
        const Status s = (head & DIRECTORY_ENTRY) != 0 ? writer.writeDirectoryEntry(bytes) : writer.writeRecord(bytes);
        if (s.failed()) return s;
    }
    return Status::success();
}

}  // namespace opl::record_log
