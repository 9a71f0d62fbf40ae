/*
 * Classifies a tape file from its first record alone. identifyTapeFile reads one record through a
 * fresh TapeRecordReader and puts it to the two signature tests in turn; a record that matches
 * neither, or a file without records, counts as sequential. Both tests accept a record of any
 * length and answer false for one too short.
 */
#include "tape/tape_file_content.h"

#include <algorithm>

#include "tape/tape_record_reader.h"

namespace opl {

namespace {

// "INMR01" in EBCDIC.
constexpr std::uint8_t INMR01[] = {0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF1};
// Segment flags: the first segment of a control record.
constexpr std::uint8_t FIRST_CONTROL_SEGMENT = 0xA0;

}  // namespace

const char* tapeContentName(TapeContent content) {
    switch (content) {
        case TapeContent::SEQUENTIAL: return "sequential";
        case TapeContent::UNLOAD: return "PDS";
        case TapeContent::TRANSMITTED: return "transmitted";
    }
    return "sequential";
}

bool isUnloadFirstRecord(ByteView record) {
    // The unload header reader wants at least 36 bytes of COPYR1; a shorter record is data.
    return record.size() >= 36 && record.u8(1) == 0xCA && record.u8(2) == 0x6D && record.u8(3) == 0x0F;
}

bool isTransmittedFirstRecord(ByteView record) {
    const std::optional<ByteView> id = record.sub(2, sizeof INMR01);
    const std::optional<std::uint8_t> length = record.u8(0);
    const std::optional<std::uint8_t> flags = record.u8(1);
    // The length byte counts itself and the flags byte, so a segment with room for the six
    // identifier bytes says at least 8.
    if (!id || !length || !flags || *length < 2 + sizeof INMR01) return false;
    // Both bits of 0xA0 must be on: flags of 0xE0 pass, 0x80 or 0x20 alone do not.
    return (*flags & FIRST_CONTROL_SEGMENT) == FIRST_CONTROL_SEGMENT &&
           std::equal(id->data(), id->data() + id->size(), INMR01);
}

Result<TapeContent> identifyTapeFile(TapeImage& image, const TapeFile& file) {
    TapeRecordReader reader(image, file);
    Result<TapeRecord> first = reader.next();
    if (first.failed()) return first.failureValue();
    if (first.value().endOfFile) return TapeContent::SEQUENTIAL;
    if (isUnloadFirstRecord(first.value().data)) return TapeContent::UNLOAD;
    if (isTransmittedFirstRecord(first.value().data)) return TapeContent::TRANSMITTED;
    return TapeContent::SEQUENTIAL;
}

}  // namespace opl
