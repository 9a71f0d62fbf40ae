#include "xmit/pds_directory.h"

#include <cstring>
#include <functional>

#include "common/byte_view.h"
#include "common/string_format.h"

namespace opl {

namespace {

constexpr std::uint32_t DIRECTORY_BLOCK = 276;  // count field, key, 256 bytes of data
constexpr std::uint8_t DIRECTORY_COUNT_FIELD[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1, 0};
constexpr const char* INVALID_RECORD = "Invalid TSO TRANSMIT file (invalid directory data record)";

Status fail(const char* message) { return Status::failure(RC_DAMAGED, message); }

// Called with each entry, which lies wholly inside the bytes in use of its block.
// A failure stops the walk and is its result.
using EntryVisitor = std::function<Status(ByteView entry)>;

// Walks the directory records from directoryOffset up to the end marker, checking every
// block's count field and, until the end entry, its entries. With stopAtEndEntry the walk
// ends at the end entry instead, having read no more than a full walk would have checked.
Status walkDirectory(XmitFile& file, const DataSetEntry& entry, bool stopAtEndEntry, const EntryVisitor& visit) {
    if (Status sought = file.seek(entry.directoryOffset, 0); sought.failed()) return sought;
    bool endSeen = false;
    for (;;) {
        if (Status read = file.readRecord(); read.failed()) return read;
        if (file.isControlRecord())
            return fail("Invalid TSO TRANSMIT file (unexpected XMIT control record in IEBCOPY directory data)");
        const ByteView record(file.data(), file.recordLength());
        for (std::size_t at = 0; at < record.size(); at += DIRECTORY_BLOCK) {
            const ByteView rest = *record.from(at);
            if (rest.size() < 12) return fail(INVALID_RECORD);
            if (rest.size() == 12) {
                static const std::uint8_t zeros[12] = {};
                if (std::memcmp(rest.data(), zeros, 12) == 0) return Status::success();
            }
            if (rest.size() < DIRECTORY_BLOCK || std::memcmp(rest.data(), DIRECTORY_COUNT_FIELD, 12) != 0)
                return fail(INVALID_RECORD);
            if (endSeen) continue;
            // The 256 data bytes behind the count field and the 8-byte key: bytes in use
            // first (counting themselves), then the entries.
            const ByteView block = *rest.sub(20, 256);
            const std::uint32_t inUse = *block.u16(0);
            if (inUse < 14 || inUse > 256) {
                if (inUse < 10 || block.u8(2) != 0xFF) return fail(INVALID_RECORD);
                endSeen = true;
            } else {
                const ByteView used = *block.sub(0, inUse);
                for (std::uint32_t offset = 2; offset < inUse;) {
                    const std::uint32_t remaining = inUse - offset;
                    if (used.u8(offset) == 0xFF && remaining > 7) {
                        endSeen = true;
                        break;
                    }
                    // An entry must end inside the bytes in use, which lie inside the block.
                    const std::optional<std::uint8_t> indicator = used.u8(offset + 11);
                    if (!indicator) return fail(INVALID_RECORD);
                    const std::optional<ByteView> entry = used.sub(offset, 12 + 2u * (*indicator & 0x1F));
                    if (!entry) return fail(INVALID_RECORD);
                    if (Status visited = visit(*entry); visited.failed()) return visited;
                    offset += static_cast<std::uint32_t>(entry->size());
                }
            }
            if (endSeen && stopAtEndEntry) return Status::success();
        }
    }
}

Status readDirectory(XmitFile& file, DataSetEntry& entry) {
    const bool loadLibraryBefore = entry.loadLibrary;
    entry.directory.clear();
    entry.memberCount = 0;
    entry.directorySlotSize = 0;
    entry.hasAliases = false;

    // Pass 1: count and check.
    std::uint32_t count = 0, slotSize = 0;
    const Status counted = walkDirectory(file, entry, false, [&](ByteView bytes) {
        ++count;
        const auto length = static_cast<std::uint32_t>(bytes.size());
        if (length > slotSize) slotSize = length;
        return Status::success();
    });
    if (counted.failed()) return counted;
    const Result<std::int64_t> dataOffset = file.nextRecordOffset();
    if (dataOffset.failed()) return dataOffset.status();
    entry.dataOffset = dataOffset.value();
    if (count == 0) return Status::success();
    if (!entry.recfm.empty() && entry.recfm[0] == 'U') entry.loadLibrary = true;

    // Pass 2: copy. The table is backed by the entries pass 1 found in the file.
    entry.directory.reserve(count);
    Status copied = walkDirectory(file, entry, true, [&](ByteView bytes) {
        if (entry.directory.size() == count) return fail(INVALID_RECORD);  // the file changed
        MemberEntry& m = entry.directory.emplace_back();
        std::memcpy(m.bytes.data(), bytes.data(), bytes.size());
        m.length = static_cast<std::uint32_t>(bytes.size());
        // Every entry of a load library holds load-module user data (34 bytes at least)
        // with no more than 14 at byte 19.
        if (bytes.size() < 34 || bytes.u8(19) > 14) entry.loadLibrary = false;
        if (m.isAlias()) entry.hasAliases = true;
        return Status::success();
    });
    if (copied.ok() && entry.directory.size() != count) copied = fail(INVALID_RECORD);
    if (copied.failed()) {
        entry.directory.clear();
        entry.dataOffset = 0;
        entry.hasAliases = false;
        entry.loadLibrary = loadLibraryBefore;
        return copied;
    }
    entry.memberCount = count;
    entry.directorySlotSize = slotSize;
    return Status::success();
}

}  // namespace

Result<const DataSetEntry*> XmitFile::directory(std::uint32_t dataSetNumber) {
    const auto refused = [](std::string message) {
        return Result<const DataSetEntry*>::failure(RC_REFUSED, std::move(message));
    };
    if (!isOpen()) return refused("File is not open");
    std::vector<DataSetEntry>& dataSets = transmission_.dataSets;
    if (dataSetNumber == 0 || dataSetNumber > transmission_.dataSetCount || dataSetNumber > dataSets.size())
        return refused(formatText("Data set %u was not transmitted", dataSetNumber));
    DataSetEntry& entry = dataSets[dataSetNumber - 1];
    switch (entry.type) {
        case TYPE_PDS:
            if (entry.encrypted) return refused("Directory information is not available");
            // Once read, the directory is returned without reading it again.
            if (entry.dataOffset == 0) {
                if (Status read = readDirectory(*this, entry); read.failed()) return read.failureValue();
            }
            return &entry;
        case TYPE_PDSE: return refused("PDSE data sets are not supported");
        default: return refused("Directory information is not available");
    }
}

}  // namespace opl
