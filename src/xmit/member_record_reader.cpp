/*
 * Takes one member's unloaded data apart into records. next() draws on nextStored(), which steps
 * through the count fields and cuts the current block by record format; next() then joins the
 * segments of spanned records, and nextRun() widens a fixed-length record to the rest of its
 * block. The calls share position_ and blockEnd_, which are equal when the next count field is
 * due. Records are mostly views into the file's buffer, so nothing else may read from the same
 * XmitFile while a member is being read. skipMemberData() walks the count fields alone and uses no
 * reader state.
 */
#include "xmit/member_record_reader.h"

#include "common/segment_codes.h"

namespace opl {

namespace {

const char* const INVALID_CONTROL_FIELD = "Invalid member data control field";
const char* const INVALID_CKD_FIELD = "Invalid member data CKD field";
const char* const INVALID_RECORD_LENGTH = "Invalid member data record length";
const char* const INVALID_RDW = "Invalid member data RDW";
const char* const INVALID_SDW = "Invalid member data SDW";
const char* const EARLY_CONTROL_RECORD = "TSO TRANSMIT control record encountered before member end-of-file";

// Made anew after every readRecord(), which may overwrite or move the bytes an earlier view points
// to.
ByteView currentRecord(const XmitFile& file) { return ByteView(file.data(), file.recordLength()); }

Status damaged(std::string message) { return Status::failure(RC_DAMAGED, std::move(message)); }

}  // namespace

// Demands all 12 bytes, so callers may take the data length at offset 10 without testing it again.
bool isValidCountField(ByteView field, const DataSetEntry& dataSet) {
    const auto flag = field.u8(0), extent = field.u8(1), keyLength = field.u8(9);
    if (!flag || !extent || !keyLength || !field.has(0, COUNT_FIELD_LENGTH)) return false;
    if (*flag != COUNT_FLAG_DATA && *flag != COUNT_FLAG_PASSED_OVER) return false;
    // The extent of a passed-over block is not checked, as its data is never delivered.
    if (*flag == COUNT_FLAG_DATA && *extent >= dataSet.extentCount) return false;
    return *keyLength == 0;
}

// The track is counted within its extent, then moved up by the tracks of the extents before it.
// With 15 tracks per cylinder, CC 2 and HH 3 give track 33; in extent 1 starting at track 30,
// behind an extent 0 of 10 tracks, that is relative track 13, and with R 5 the result is
// X'000D05'.
std::uint32_t blockTtr(ByteView field, const DataSetEntry& dataSet) {
    const std::uint32_t given = field.u8(1).value_or(0);
    const std::uint32_t extent = given < dataSet.extents.size() ? given : 0;
    // Modulo 2^16 on purpose: TT has two bytes, and a damaged extent must not stop the search.
    std::uint32_t track = field.u16(4).value_or(0) * std::uint32_t{dataSet.tracksPerCylinder} +
                          field.u16(6).value_or(0) - dataSet.extents[extent].firstTrack;
    for (std::uint32_t i = 0; i < extent; ++i) track += dataSet.extents[i].trackCount;
    return ((track & 0xFFFF) << 8) | field.u8(8).value_or(0);
}

MemberRecordReader::MemberRecordReader(XmitFile& file, const DataSetEntry& dataSet)
    : file_(file),
      dataSet_(dataSet),
      letter_(recordFormatLetter(dataSet)),
      spanned_(letter_ == 'V' && isSpannedDataSet(dataSet)) {}

// Keeps the failure, so that later calls repeat it instead of reading on from a broken position.
Result<MemberRecord> MemberRecordReader::fail(std::string message) {
    failure_ = Failure{RC_DAMAGED, std::move(message)};
    return *failure_;
}

// One record as the blocks hold it; for a spanned data set that may be one segment.
Result<MemberRecordReader::Stored> MemberRecordReader::nextStored() {
    // A loop, since a passed-over block leaves the two positions equal again and the next count
    // field must be read.
    while (position_ == blockEnd_) {
        if (position_ == file_.recordLength()) {
            if (Status read = file_.readRecord(); read.failed()) return read.failureValue();
            if (file_.isControlRecord()) return Failure{RC_DAMAGED, EARLY_CONTROL_RECORD};
            position_ = blockEnd_ = 0;
        }
        const ByteView record = currentRecord(file_);
        const std::optional<ByteView> field = record.sub(position_, COUNT_FIELD_LENGTH);
        if (!field || !isValidCountField(*field, dataSet_)) return Failure{RC_DAMAGED, INVALID_CONTROL_FIELD};
        const std::uint32_t dataLength = *field->u16(10);
        if (dataLength == 0) return Stored{{}, 0, true};
        // A block's data must lie in the same logical record as its count field; it is never
        // continued in the next one.
        if (!record.has(position_ + COUNT_FIELD_LENGTH, dataLength)) return Failure{RC_DAMAGED, INVALID_CKD_FIELD};
        blockEnd_ = position_ + COUNT_FIELD_LENGTH + dataLength;
        if (*field->u8(0) == COUNT_FLAG_PASSED_OVER) {
            position_ = blockEnd_;
            continue;
        }
        position_ += COUNT_FIELD_LENGTH;
        if (letter_ == 'V') {
            const std::uint32_t blockData = blockEnd_ - position_;
            // The least a V block can hold is a 4-byte BDW, a 4-byte RDW and one byte of data.
            if (blockData < 9) return Failure{RC_DAMAGED, INVALID_RECORD_LENGTH};
            if (record.u16(position_) != blockData) return Failure{RC_DAMAGED, "Invalid member data BDW"};
            position_ += 4;
        }
    }

    // What is left of the block, not the whole of it: records already delivered lie before
    // position_.
    const ByteView block = *currentRecord(file_).sub(position_, blockEnd_ - position_);
    Stored stored;
    if (letter_ == 'F') {
        const auto lrecl = static_cast<std::uint32_t>(dataSet_.lrecl);
        // A record length of 0 would deliver empty records without ever moving on.
        const std::optional<ByteView> data = block.sub(0, lrecl);
        // A short block passes if it divides evenly. With LRECL 80, a block of 200 bytes gives two
        // records and then fails on the remaining 40.
        if (lrecl == 0 || !data) return Failure{RC_DAMAGED, INVALID_RECORD_LENGTH};
        stored.data = *data;
        position_ += lrecl;
    } else if (letter_ == 'U') {
        if (block.size() > static_cast<std::uint32_t>(dataSet_.blksize)) return Failure{RC_DAMAGED, INVALID_RECORD_LENGTH};
        stored.data = block;
        position_ = blockEnd_;
    } else if (letter_ != 'V') {
        // No record format letter: nothing says how the block is divided, so it is kept whole.
        stored.data = block;
        position_ = blockEnd_;
    } else {
        const std::optional<std::uint32_t> rdw = block.u16(0);
        // The RDW counts its own 4 bytes, so 84 stands for 80 bytes of data and 4 for an empty
        // record.
        if (!rdw || *rdw < 4 || *rdw > block.size() || *rdw > static_cast<std::uint32_t>(dataSet_.lrecl))
            return Failure{RC_DAMAGED, INVALID_RDW};
        stored.data = *block.sub(4, *rdw - 4);
        stored.segmentCode = *block.u8(2);
        position_ += *rdw;
    }
    return stored;
}

Result<MemberRecord> MemberRecordReader::next() {
    if (failure_) return *failure_;
    if (ended_) return MemberRecord{true, {}};
    Result<Stored> first = nextStored();
    if (first.failed()) return fail(first.message());
    if (first.value().end) {
        ended_ = true;
        return MemberRecord{true, {}};
    }
    // A record in one piece is handed out where it lies, without a copy.
    if (!spanned_ || first.value().segmentCode == SEGMENT_WHOLE_RECORD) return MemberRecord{false, first.value().data};

    // A spanned record: its segments are gathered, never more than the record length allows.
    const auto lrecl = static_cast<std::uint32_t>(dataSet_.lrecl);
    const std::uint32_t limit = lrecl > 4 ? lrecl - 4 : 0;
    const ByteView head = first.value().data;
    if (first.value().segmentCode != SEGMENT_FIRST_PART || head.empty() || head.size() > limit) return fail(INVALID_SDW);
    // Copied before the next segment is fetched, because that may read a new logical record over
    // these bytes.
    assembled_.assign(head.data(), head.data() + head.size());
    for (;;) {
        Result<Stored> part = nextStored();
        if (part.failed()) return fail(part.message());
        const Stored& segment = part.value();
        if (segment.end) return fail("EOF in segmented member data");
        // The subtraction cannot wrap, as the gathered size never exceeds the limit. With LRECL
        // 104 the limit is 100, so after a first segment of 60 bytes the next may bring at most
        // 40.
        if (segment.data.empty() || (segment.segmentCode != SEGMENT_MIDDLE_PART && segment.segmentCode != SEGMENT_LAST_PART) ||
            segment.data.size() > limit - assembled_.size())
            return fail(INVALID_SDW);
        assembled_.insert(assembled_.end(), segment.data.data(), segment.data.data() + segment.data.size());
        if (segment.segmentCode == SEGMENT_LAST_PART) break;
    }
    return MemberRecord{false, ByteView(assembled_.data(), assembled_.size())};
}

Result<MemberRecord> MemberRecordReader::nextRun(std::uint32_t& count) {
    count = 0;
    Result<MemberRecord> first = next();
    if (first.failed() || first.value().endOfMember || letter_ != 'F') {
        if (first.ok() && !first.value().endOfMember) count = 1;
        return first;
    }
    // The first record came from the block in the file's buffer; the whole records
    // after it in the same block follow it there.
    const auto lrecl = static_cast<std::uint32_t>(dataSet_.lrecl);
    // The division is safe because next() has already refused an LRECL of 0. For a block of 800
    // bytes and LRECL 80, 720 bytes are left after the first record, so 9 more follow and count is
    // 10. A remainder stays unread and fails on the next call.
    const std::uint32_t more = (blockEnd_ - position_) / lrecl;
    const ByteView data = first.value().data;
    position_ += more * lrecl;
    count = 1 + more;
    return MemberRecord{false, ByteView(data.data(), std::size_t{count} * lrecl)};
}

// Checks only count fields and lengths, not BDWs, RDWs or record lengths. On success the file
// stays on the logical record that holds the end-of-file count field.
Status skipMemberData(XmitFile& file, const DataSetEntry& dataSet) {
    for (;;) {
        const ByteView record = currentRecord(file);
        std::uint64_t offset = 0;
        // The first test keeps the unsigned subtraction from wrapping when a data length has
        // carried offset past the record.
        while (offset <= record.size() && record.size() - offset >= COUNT_FIELD_LENGTH) {
            const ByteView field = *record.sub(offset, COUNT_FIELD_LENGTH);
            if (!isValidCountField(field, dataSet)) return damaged(INVALID_CONTROL_FIELD);
            const std::uint32_t dataLength = *field.u16(10);
            if (dataLength == 0) return Status::success();
            offset += COUNT_FIELD_LENGTH + dataLength;
        }
        if (offset > record.size()) return damaged(INVALID_CKD_FIELD);
        // Between 1 and 11 bytes are left over, too few for a count field.
        if (offset < record.size()) return damaged(INVALID_CONTROL_FIELD);
        if (Status read = file.readRecord(); read.failed()) return read;
        if (file.isControlRecord()) return damaged(EARLY_CONTROL_RECORD);
    }
}

}  // namespace opl
