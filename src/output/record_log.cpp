/*
 * Walks the log from head to head and passes its entries to the writer in the order logged,
 * stopping at the first failed write.
 */
#include "output/record_log.h"

#include "output/output_writer.h"

namespace opl::record_log {

Status replay(ByteView log, OutputWriter& writer) {
    std::size_t at = 0;
    while (at + 4 <= log.size()) {
        std::uint32_t head = 0;
        std::memcpy(&head, log.data() + at, 4);
        if ((head & LOG_RUN) != 0) {
            std::uint32_t length = 0;
            std::memcpy(&length, log.data() + at + 4, 4);
            const std::uint8_t* record = log.data() + at + 8;
            const std::uint32_t count = head & LOG_SIZE;
            // Steps past the whole run while `record` walks it: 3 records of 80 bytes move `at` by
            // 8 + 240 = 248.
            at += 8 + std::size_t{count} * length;
            for (std::uint32_t i = 0; i < count; ++i, record += length) {
                if (Status s = writer.writeRecord(ByteView(record, length)); s.failed()) return s;
            }
            continue;
        }
        // The run bit is clear here, so taking off the directory bit leaves the length.
        const std::uint32_t length = head & ~LOG_DIRECTORY_ENTRY;
        const ByteView bytes(log.data() + at + 4, length);
        at += 4 + std::size_t{length};
        const Status s = (head & LOG_DIRECTORY_ENTRY) != 0 ? writer.writeDirectoryEntry(bytes) : writer.writeRecord(bytes);
        if (s.failed()) return s;
    }
    return Status::success();
}

}  // namespace opl::record_log
