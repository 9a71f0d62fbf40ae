#include "extract/content_peek.h"

#include <algorithm>
#include <vector>

#include "extract/packed_data.h"
#include "xmit/member_record_reader.h"

namespace opl {

namespace {

void appendSample(std::vector<std::uint8_t>& sample, ByteView record) {
    const std::size_t room = CONTENT_SAMPLE_BYTES - sample.size();
    const std::size_t taken = std::min(room, record.size());
    sample.insert(sample.end(), record.data(), record.data() + taken);
}

}  // namespace

Result<MemberContent> peekMemberContent(XmitFile& file, const DataSetEntry& dataSet, std::int64_t recordStart) {
    if (dataSet.loadLibrary) return classifyContent(ByteView(), false, true);
    std::vector<std::uint8_t> sample;
    sample.reserve(CONTENT_SAMPLE_BYTES);
    bool packed = false;
    {
        MemberRecordReader reader(file, dataSet);
        for (bool first = true; sample.size() < CONTENT_SAMPLE_BYTES; first = false) {
            Result<MemberRecord> next = reader.next();
            if (next.failed() || next.value().endOfMember) break;
            if (first) packed = isPackedMember(dataSet, next.value().data);
            appendSample(sample, next.value().data);
        }
    }
    MemberContent content = classifyContent(ByteView(sample.data(), sample.size()), packed, false);
    if (seekXmitFile(file, recordStart, 0).failed() || readLogicalRecord(file) != 0) return Failure{RC_DAMAGED, file.message};
    return content;
}

Result<MemberContent> peekDataSetContent(XmitFile& file, const DataSetEntry& dataSet) {
    if (seekXmitFile(file, dataSet.dataOffset, 0).failed()) return Failure{RC_DAMAGED, file.message};
    std::vector<std::uint8_t> sample;
    sample.reserve(CONTENT_SAMPLE_BYTES);
    while (sample.size() < CONTENT_SAMPLE_BYTES) {
        if (readLogicalRecord(file) != 0 || file.isControlRecord()) break;
        appendSample(sample, ByteView(file.data(), file.recordLength));
    }
    return classifyContent(ByteView(sample.data(), sample.size()), false, false);
}

}  // namespace opl
