/*
 * Takes the members of a partitioned data set apart into records. The transmitted file delivers
 * logical records; each holds blocks led by a count field, and a block holds records as its RECFM
 * says. nextStoredRecord moves a reader through these levels, and nextMemberRecord joins the
 * segments of spanned records on top of it. skipMemberData passes over a member by its count
 * fields alone. A count field with data length 0 ends the member. Lengths are checked before the
 * bytes they cover are used, and an error ends the extract.
 */
#include "extract/member_decoder.h"

#include "common/big_endian.h"
#include "extract/extract_state.h"

namespace opl {

namespace {

const char* const INVALID_CONTROL_FIELD = "Invalid member data control field";
const char* const INVALID_CKD_FIELD = "Invalid member data CKD field";
const char* const INVALID_RECORD_LENGTH = "Invalid member data record length";
const char* const INVALID_SDW = "Invalid member data SDW";
const char* const EARLY_CONTROL_RECORD = "TSO TRANSMIT control record encountered before member end-of-file";

// The result is true in every case, so that a caller can report an error and return in one
// statement.
bool stopMember(ExtractRequest& request, const XmitFile& file, const char* message) {
    request.returnCode = RC_DAMAGED;
    request.message = message;
    request.fileName = file.handle.path.c_str();
    request.stateFlags |= STATE_ENDED;
    return true;
}

std::uint32_t stopSkipping(ExtractRequest& request, const XmitFile& file, const char* message) {
    stopMember(request, file, message);
    return RC_DAMAGED;
}

bool report(ExtractRequest& request, const XmitFile& file, MemberRecordReader& reader, const char* message,
            std::uint32_t status = READER_ERROR) {
    reader.status = status;
    return stopMember(request, file, message);
}

// One record as the blocks hold it; for a spanned data set that may be one segment,
// whose code is left in `segmentCode`.
bool nextStoredRecord(ExtractRequest& request, XmitFile& file, const DataSetEntry& dataSet,
                      MemberRecordReader& reader, std::uint8_t& segmentCode) {
    const char letter = recordFormatLetter(dataSet);
    segmentCode = 0;
    // Runs when the current block is used up, and again after a passed-over block. Position and
    // blockEnd stay within the logical record, so the subtractions below cannot wrap.
    while (reader.position == reader.blockEnd) {
        if (reader.position == file.recordLength) {
            const std::uint32_t status = readLogicalRecord(file);
            if (status != 0) return report(request, file, reader, file.message.c_str(), status);
            if (file.isControlRecord()) return report(request, file, reader, EARLY_CONTROL_RECORD);
            reader.position = reader.blockEnd = 0;
        }
        if (file.recordLength - reader.position < COUNT_FIELD_LENGTH)
            return report(request, file, reader, INVALID_CONTROL_FIELD);
        const std::uint8_t* field = file.data() + reader.position;
        if (!isValidCountField(field, dataSet)) return report(request, file, reader, INVALID_CONTROL_FIELD);
        const std::uint32_t dataLength = getBE16(field + 10);
        // The position stays on this field, so asking again gives the end again instead of running
        // into the next member.
        if (dataLength == 0) {
            reader.status = READER_END;
            return false;
        }
        // Added in 64 bits so that the sum cannot wrap. A block has to end inside its logical
        // record; it is not continued in the next one.
        const std::uint64_t end = std::uint64_t{reader.position} + COUNT_FIELD_LENGTH + dataLength;
        if (end > file.recordLength) return report(request, file, reader, INVALID_CKD_FIELD);
        reader.blockEnd = static_cast<std::uint32_t>(end);
        if (field[0] == COUNT_FLAG_PASSED_OVER) {
            reader.position = reader.blockEnd;
            continue;
        }
        reader.position += COUNT_FIELD_LENGTH;
        if (letter != 'F' && letter != 'U') {
            const std::uint32_t blockData = reader.blockEnd - reader.position;
            // The smallest block of variable records has a 4-byte block descriptor, a 4-byte
            // record descriptor and one byte of data.
            if (blockData < 9) return report(request, file, reader, INVALID_RECORD_LENGTH);
            // The block descriptor counts itself, so it must equal the whole block.
            if (getBE16(file.data() + reader.position) != blockData)
                return report(request, file, reader, "Invalid member data BDW");
            reader.position += 4;
        }
    }

    const std::uint8_t* at = file.data() + reader.position;
    const std::uint32_t left = reader.blockEnd - reader.position;
    if (letter == 'F') {
        // Blocks must divide evenly: with LRECL 80 a block of 200 bytes gives two records, and the
        // 40 bytes left are then refused.
        const auto lrecl = static_cast<std::uint32_t>(dataSet.lrecl);
        // A record length of 0 would deliver empty records without ever moving on.
        if (lrecl == 0 || lrecl > left) return report(request, file, reader, INVALID_RECORD_LENGTH);
        reader.record = at;
        reader.length = lrecl;
    } else if (letter == 'U') {
        // An undefined-format block is a single record, bounded by the block size.
        if (left > static_cast<std::uint32_t>(dataSet.blksize))
            return report(request, file, reader, INVALID_RECORD_LENGTH);
        reader.record = at;
        reader.length = left;
    } else {
        if (left < 4) return report(request, file, reader, "Invalid member data RDW");
        const std::uint32_t rdw = getBE16(at);
        // The record descriptor counts its own four bytes: 84 stands for 80 bytes of data, and the
        // position moves on by 84.
        if (rdw < 4 || rdw > left || rdw > static_cast<std::uint32_t>(dataSet.lrecl))
            return report(request, file, reader, "Invalid member data RDW");
        reader.record = at + 4;
        reader.length = rdw - 4;
        segmentCode = at[2];
    }
    reader.position += reader.length + (letter == 'F' || letter == 'U' ? 0 : 4);
    reader.status = READER_RECORD;
    return false;
}

}  // namespace

bool isValidCountField(const std::uint8_t* field, const DataSetEntry& dataSet) {
    if (field[0] != COUNT_FLAG_DATA && field[0] != COUNT_FLAG_PASSED_OVER) return false;
    // The extent number of a data block must exist, since track numbers are worked out from it.
    // Passed-over blocks are exempt.
    if (field[0] == COUNT_FLAG_DATA && field[1] >= dataSet.extentCount) return false;
    return field[9] == 0;
}

std::uint32_t blockTtr(const std::uint8_t* field, const DataSetEntry& dataSet) {
    // An extent number out of range falls back to the first extent, so the data set needs at least
    // one.
    const std::uint32_t extent = field[1] < dataSet.extents.size() ? field[1] : 0;
    // Turns cylinder and head into a track relative to the data set. With 15 tracks a cylinder,
    // cylinder 2 head 3 is track 33; in a first extent starting at track 30 that is relative track
    // 3, and record 5 gives 0x000305. In a later extent the tracks of those before it are added.
    std::uint32_t track = getBE16(field + 4) * std::uint32_t{dataSet.tracksPerCylinder} + getBE16(field + 6) -
                          dataSet.extents[extent].firstTrack;
    for (std::uint32_t i = 0; i < extent; ++i) track += dataSet.extents[i].trackCount;
    return ((track & 0xFFFF) << 8) | field[8];
}

bool nextMemberRecord(ExtractRequest& request, XmitFile& file, const DataSetEntry& dataSet,
                      MemberRecordReader& reader) {
    std::uint8_t code = 0;
    if (nextStoredRecord(request, file, dataSet, reader, code)) return true;
    // Without a segment buffer the segments go to the caller one by one, as they are stored. Code
    // 0 marks a record that is complete in itself.
    if (reader.status != READER_RECORD || reader.segmentBuffer == nullptr || code == 0) return false;

    // A spanned record: its segments are gathered, never more than the record length allows.
    std::vector<std::uint8_t>& assembled = *reader.segmentBuffer;
    const auto lrecl = static_cast<std::uint32_t>(dataSet.lrecl);
    // The record length includes the 4-byte descriptor, so LRECL 84 allows 80 bytes of data. A
    // length of 4 or less leaves no room, and the record is refused.
    const std::uint32_t limit = lrecl > 4 ? lrecl - 4 : 0;
    if (code != 1 || reader.length == 0 || reader.length > limit) return report(request, file, reader, INVALID_SDW);
    // The bytes are copied because fetching the next segment may read a new logical record, while
    // reader.record points into the current one.
    assembled.assign(reader.record, reader.record + reader.length);
    for (;;) {
        if (nextStoredRecord(request, file, dataSet, reader, code)) return true;
        if (reader.status == READER_END) return report(request, file, reader, "EOF in segmented member data");
        if (reader.length == 0 || (code != 2 && code != 3) || reader.length > limit - assembled.size())
            return report(request, file, reader, INVALID_SDW);
        assembled.insert(assembled.end(), reader.record, reader.record + reader.length);
        if (code == 3) break;
    }
    // The record now points into the shared segment buffer, so it holds until the next spanned
    // record is gathered there.
    reader.record = assembled.data();
    reader.length = static_cast<std::uint32_t>(assembled.size());
    reader.status = READER_RECORD;
    return false;
}

// Starts at the beginning of the logical record now in the file, not at a reader's position, so
// that record must be the member's first or start with one of its count fields.
std::uint32_t skipMemberData(ExtractRequest& request) {
    XmitFile& file = *request.state->xmitFile;
    const DataSetEntry& dataSet = *request.state->dataSet;
    for (;;) {
        const std::uint64_t length = file.recordLength;
        std::uint64_t offset = 0;
        // The first test keeps the subtraction from wrapping when a block claims more data than
        // the record holds; the loop then ends and the overrun is reported below.
        while (offset <= length && length - offset >= COUNT_FIELD_LENGTH) {
            const std::uint8_t* field = file.data() + offset;
            if (!isValidCountField(field, dataSet)) return stopSkipping(request, file, INVALID_CONTROL_FIELD);
            const std::uint32_t dataLength = getBE16(field + 10);
            if (dataLength == 0) return 0;
            offset += COUNT_FIELD_LENGTH + dataLength;
        }
        if (offset > length) return stopSkipping(request, file, INVALID_CKD_FIELD);
        // What is left is too short for a count field, and neither fields nor blocks are split
        // between logical records.
        if (offset < length) return stopSkipping(request, file, INVALID_CONTROL_FIELD);
        if (readLogicalRecord(file) != 0) return stopSkipping(request, file, file.message.c_str());
        if (file.isControlRecord()) return stopSkipping(request, file, EARLY_CONTROL_RECORD);
    }
}

}  // namespace opl
