#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "common/byte_view.h"
#include "common/result.h"
#include "xmit/xmit_file.h"

namespace opl {

// Unloaded member data: every block stands behind a 12-byte count field (flag, extent,
// CCHH, R, key length, data length); a data length of 0 ends the member.
inline constexpr std::uint32_t COUNT_FIELD_LENGTH = 12;
inline constexpr std::uint8_t COUNT_FLAG_DATA = 0x00;
inline constexpr std::uint8_t COUNT_FLAG_PASSED_OVER = 0xE0;

// The first COUNT_FIELD_LENGTH bytes of `field` are a usable count field: flag X'00' or
// X'E0', a known extent for a data block, and no key. False when the bytes are missing.
bool isValidCountField(ByteView field, const DataSetEntry& dataSet);
// The relative track address (3 bytes, TT and R) of the block behind a valid count field.
std::uint32_t blockTtr(ByteView field, const DataSetEntry& dataSet);

// One step of a member: a record, or the end of the member.
struct MemberRecord {
    bool endOfMember = false;
    ByteView data;  // the record's bytes; valid until the next call of the reader
};

// Reads one member's records, starting at the beginning of the transmitted file's
// current logical record (the member's first count field), and reading further logical
// records as the blocks need them. Blocks are taken apart by the data set's record
// format: F by LRECL, U whole, V by BDW and RDW, and whole without a letter; spanned
// records are assembled from their segments. Any damage is a failure (RC_DAMAGED and its message); the reader then
// gives that failure again on every call, and after the end of the member the end again.
class MemberRecordReader {
public:
    MemberRecordReader(XmitFile& file, const DataSetEntry& dataSet);

    [[nodiscard]] Result<MemberRecord> next();
    // Fixed-length records only: every whole record left in the current block, back to
    // back, so that a copy that keeps the records as they are takes a block in one piece.
    // `count` records; the end of the member and failures come as from next().
    [[nodiscard]] Result<MemberRecord> nextRun(std::uint32_t& count);

private:
    struct Stored {
        ByteView data;
        std::uint8_t segmentCode = 0;  // spanned: SEGMENT_* (common/segment_codes.h)
        bool end = false;
    };
    Result<Stored> nextStored();
    Result<MemberRecord> fail(std::string message);

    XmitFile& file_;
    const DataSetEntry& dataSet_;
    char letter_;
    bool spanned_;
    std::uint32_t position_ = 0;  // next unread byte of the current logical record
    std::uint32_t blockEnd_ = 0;  // just past the data of the current block
    bool ended_ = false;
    std::optional<Failure> failure_;
    std::vector<std::uint8_t> assembled_;  // the spanned record being put together
};

// Passes over the rest of a member, from the start of the file's current logical record
// up to and including its end-of-file count field.
[[nodiscard]] Status skipMemberData(XmitFile& file, const DataSetEntry& dataSet);

}  // namespace opl
