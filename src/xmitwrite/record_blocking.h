#pragma once
// Blocks the records of a member as a disk holds them for each record format: F one record
// a block, FB as many as BLKSIZE takes, V and VB with block and record descriptor words,
// U one record a block. The blocks go to the next sink as they fill; nothing but one
// block is held.
#include <cstdint>
#include <vector>

#include "common/result.h"
#include "output/record_sink.h"

namespace opl {

enum class RecordKind { fixed, variable, undefined };

struct RecordShape {
    RecordKind kind = RecordKind::fixed;
    bool blocked = true;
    std::uint32_t lrecl = 80;  // F: every record's length; V: the longest with its RDW
    std::uint32_t blksize = 27920;
    // The RECFM byte (X'80' F, X'40' V, X'C0' U, X'10' blocked).
    std::uint8_t recfmByte() const;
};

// The lengths of the blocks that RecordBlocker makes of `records` F records.
std::vector<std::uint32_t> fixedBlockLengths(const RecordShape& shape, std::uint64_t records);

class RecordBlocker final : public RecordSink {
public:
    RecordBlocker(const RecordShape& shape, RecordSink& blocks) : shape_(shape), out_(blocks) {}
    // A record of F is exactly LRECL bytes, of V at most LRECL - 4, of U 1 to BLKSIZE.
    [[nodiscard]] Status writeRecord(ByteView record) override;
    // Hands over the block being filled.
    [[nodiscard]] Status finish();

private:
    RecordShape shape_;
    RecordSink& out_;
    std::vector<std::uint8_t> block_;
};

}  // namespace opl
