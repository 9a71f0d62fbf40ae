/*
 * Samples up to CONTENT_SAMPLE_BYTES from the start of a member or sequential data set and has
 * classifyContent judge them. For a member the cheap way comes first: the bytes of its first block
 * in the record already in memory. When those do not settle it, records are read one by one and
 * the file is put back on the count field afterwards. Load library members are classified with no
 * data at all.
 */
#include "extract/content_peek.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "extract/packed_data.h"
#include "xmit/member_record_reader.h"

namespace opl {

namespace {

// Takes only what still fits, so the sample never grows past CONTENT_SAMPLE_BYTES; the subtraction
// relies on it not being larger already.
void appendSample(std::vector<std::uint8_t>& sample, ByteView record) {
    const std::size_t room = CONTENT_SAMPLE_BYTES - sample.size();
    const std::size_t taken = std::min(room, record.size());
    sample.insert(sample.end(), record.data(), record.data() + taken);
}

// The member's first block lies whole in the logical record of its count field, so the
// sample usually needs no reading at all: the block's records, when they are enough (or
// the member's end follows within the record). None when the records must be read.
std::optional<MemberContent> contentOfFirstBlock(const TranslationTables& tables, const XmitFile& file,
                                                 const DataSetEntry& dataSet) {
    const ByteView record(file.data(), file.recordLength());
    const std::optional<std::uint32_t> dataLength = record.u16(10);
    if (!dataLength || !record.has(COUNT_FIELD_LENGTH, *dataLength)) return std::nullopt;
    const std::size_t blockEnd = COUNT_FIELD_LENGTH + *dataLength;
    // A count field with data length 0 right behind the block marks the member's end, so a block
    // shorter than the sample is then all there is.
    const std::optional<std::uint32_t> nextLength = record.u16(blockEnd + 10);
    const bool memberEnds = record.has(blockEnd, COUNT_FIELD_LENGTH) && nextLength == 0u;
    const ByteView block = *record.sub(COUNT_FIELD_LENGTH, *dataLength);
    std::vector<std::uint8_t> sample;
    ByteView first = block;
    const char letter = recordFormatLetter(dataSet);
    if (letter == 'V') {
        if (isSpannedDataSet(dataSet)) return std::nullopt;
        sample.reserve(CONTENT_SAMPLE_BYTES);
        const std::optional<std::uint32_t> bdw = block.u16(0);
        if (!bdw || *bdw > block.size()) return std::nullopt;
        // Each length counts its own 4 bytes: a block length of 24 with two record lengths of 10
        // gives 6 data bytes each, from offsets 8 and 18. A length under 4 is refused, as 0 would
        // never move on.
        for (std::size_t at = 4; at + 4 <= *bdw && sample.size() < CONTENT_SAMPLE_BYTES;) {
            const std::uint32_t rdw = *block.u16(at);
            if (rdw < 4 || at + rdw > *bdw) return std::nullopt;
            const ByteView data = *block.sub(at + 4, rdw - 4);
            if (sample.empty()) first = data;
            appendSample(sample, data);
            at += rdw;
        }
    } else if (letter == 'F' && dataSet.lrecl > 0) {
        // The packed test gets one record, not the block: 80 of 800 bytes when lrecl is 80.
        first = *block.sub(0, std::min<std::size_t>(block.size(), static_cast<std::size_t>(dataSet.lrecl)));
    }
    const ByteView taken = letter == 'V' ? ByteView(sample.data(), sample.size())
                                         : *block.sub(0, std::min(block.size(), CONTENT_SAMPLE_BYTES));
    if (taken.size() < CONTENT_SAMPLE_BYTES && !memberEnds) return std::nullopt;
    return classifyContent(tables, taken, isPackedMember(tables, dataSet, first), false);
}

}  // namespace

Result<MemberContent> peekMemberContent(const TranslationTables& tables, XmitFile& file, const DataSetEntry& dataSet,
                                        std::int64_t recordStart) {
    if (dataSet.loadLibrary) return classifyContent(tables, ByteView(), false, true);
    if (std::optional<MemberContent> quick = contentOfFirstBlock(tables, file, dataSet)) return std::move(*quick);
    std::vector<std::uint8_t> sample;
    sample.reserve(CONTENT_SAMPLE_BYTES);
    bool packed = false;
    {
        MemberRecordReader reader(file, dataSet);
        for (bool first = true; sample.size() < CONTENT_SAMPLE_BYTES; first = false) {
            Result<MemberRecord> next = reader.next();
            if (next.failed() || next.value().endOfMember) break;
            if (first) packed = isPackedMember(tables, dataSet, next.value().data);
            appendSample(sample, next.value().data);
        }
    }
    MemberContent content = classifyContent(tables, ByteView(sample.data(), sample.size()), packed, false);
    // Sampling moved the file on; seeking and reading again makes the count field the current
    // record, which the caller goes on from.
    if (Status back = file.seek(recordStart, 0); back.failed()) return back.failureValue();
    if (Status again = file.readRecord(); again.failed()) return again.failureValue();
    return content;
}

Result<MemberContent> peekDataSetContent(const TranslationTables& tables, XmitFile& file, const DataSetEntry& dataSet) {
    if (Status sought = file.seek(dataSet.dataOffset, 0); sought.failed()) return sought.failureValue();
    std::vector<std::uint8_t> sample;
    sample.reserve(CONTENT_SAMPLE_BYTES);
    while (sample.size() < CONTENT_SAMPLE_BYTES) {
        // A failed read or a control record just ends the sample; what was gathered is still
        // classified, even if it is nothing.
        if (file.readRecord().failed() || file.isControlRecord()) break;
        appendSample(sample, ByteView(file.data(), file.recordLength()));
    }
    return classifyContent(tables, ByteView(sample.data(), sample.size()), false, false);
}

}  // namespace opl
