/*
 * Gathers single records into disk blocks, and works out the lengths of such blocks without seeing
 * the data. FB, V and VB records collect in one buffer, which goes to the next sink when the
 * following record may not join it; U and unblocked F records pass straight through. The caller
 * must end with finish(), or the last block stays in the buffer.
 */
#include "xmitwrite/record_blocking.h"

#include <algorithm>

#include "common/big_endian.h"

namespace opl {

std::uint8_t RecordShape::recfmByte() const {
    switch (kind) {
        case RecordKind::fixed: return blocked ? 0x90 : 0x80;
        case RecordKind::variable: return blocked ? 0x50 : 0x40;
        case RecordKind::undefined: break;
    }
    return 0xC0;
}

std::vector<std::uint32_t> fixedBlockLengths(const RecordShape& shape, std::uint64_t records) {
    const std::uint64_t perBlock = shape.blocked ? shape.blksize / shape.lrecl : 1;
    // Full blocks come first, then a short one for the rest. With LRECL 80 and BLKSIZE 27920, 1000
    // records give two blocks of 349 records (27920 bytes) and one of 302 (24160 bytes). A blocked
    // shape needs an LRECL from 1 to BLKSIZE to keep both divisors above zero.
    std::vector<std::uint32_t> lengths(records / perBlock, static_cast<std::uint32_t>(perBlock * shape.lrecl));
    if (records % perBlock != 0) lengths.push_back(static_cast<std::uint32_t>(records % perBlock * shape.lrecl));
    return lengths;
}

Status RecordBlocker::writeRecord(ByteView record) {
    const std::size_t n = record.size();
    switch (shape_.kind) {
        case RecordKind::undefined:
            if (n == 0 || n > shape_.blksize)
                return Status::failure(RC_REFUSED, "A record of " + std::to_string(n) + " bytes is not 1 to BLKSIZE");
            return out_.writeRecord(record);
        case RecordKind::fixed: {
            if (n != shape_.lrecl) return Status::failure(RC_REFUSED, "A record of " + std::to_string(n) + " bytes is not LRECL long");
            if (!shape_.blocked) return out_.writeRecord(record);
            if (block_.size() + n > shape_.blksize) {
                if (Status s = finish(); s.failed()) return s;
            }
            block_.insert(block_.end(), record.data(), record.data() + n);
            return Status::success();
        }
        case RecordKind::variable: {
            if (n + 4 > shape_.lrecl)
                return Status::failure(RC_REFUSED, "A record of " + std::to_string(n) + " bytes is longer than LRECL allows");
            // A non-empty buffer holds at least one record here, so V hands it over before each
            // further record.
            if (!block_.empty() && (!shape_.blocked || block_.size() + 4 + n > shape_.blksize)) {
                if (Status s = finish(); s.failed()) return s;
            }
            if (block_.empty()) block_.assign(4, 0);  // the BDW, filled in when the block is handed over
            const std::size_t at = block_.size();
            block_.resize(at + 4 + n);
            putBE16(block_.data() + at, static_cast<std::uint16_t>(n + 4));
            block_[at + 2] = block_[at + 3] = 0;
            std::copy(record.data(), record.data() + n, block_.data() + at + 4);
            return Status::success();
        }
    }
    return Status::success();
}

Status RecordBlocker::finish() {
    if (block_.empty()) return Status::success();
    if (shape_.kind == RecordKind::variable) {
        // The BDW counts itself: a single 80-byte record has an RDW of 84 and a BDW of 88.
        putBE16(block_.data(), static_cast<std::uint16_t>(block_.size()));
        block_[2] = block_[3] = 0;
    }
    const Status s = out_.writeRecord(ByteView(block_.data(), block_.size()));
    block_.clear();
    return s;
}

}  // namespace opl
