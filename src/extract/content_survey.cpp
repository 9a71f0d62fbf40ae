/*
 * Goes through the member data in file order, classifies the member found at a count field and
 * files the result under the directory entries that share its TTR. The directory index links the
 * two, and whatever the walk does not reach stays empty.
 */
#include "extract/content_survey.h"

#include "extract/content_peek.h"
#include "xmit/member_index.h"
#include "xmit/member_record_reader.h"

namespace opl {

std::vector<std::optional<MemberContent>> surveyMemberContents(XmitFile& file, const DataSetEntry& dataSet) {
    std::vector<std::optional<MemberContent>> contents(dataSet.directory.size());
    if (dataSet.loadLibrary) {
        // Every member of a load library is a load module; its data tells no more.
        for (auto& c : contents) c = classifyContent(file.codePages().tables, ByteView(), false, true);
        return contents;
    }
    const MemberIndex index(dataSet.directory);
    if (file.seek(dataSet.dataOffset, 0).failed()) return contents;
    std::int64_t recordStart = dataSet.dataOffset;
    for (bool first = true;; first = false) {
        if (!first) {
            // The offset is taken before the read, because peekMemberContent needs it to return to
            // this count field.
            Result<std::int64_t> at = file.nextRecordOffset();
            if (at.failed()) break;
            recordStart = at.value();
        }
        if (file.readRecord().failed() || file.isControlRecord()) break;
        const ByteView field(file.data(), file.recordLength());
        if (!isValidCountField(field, dataSet)) break;
        if (field.u8(0) == COUNT_FLAG_PASSED_OVER) continue;
        const std::uint32_t ttr = blockTtr(field, dataSet);
        Result<MemberContent> content = peekMemberContent(file.codePages().tables, file, dataSet, recordStart);
        if (content.failed()) break;
        for (const auto entries : {index.mainEntries(ttr), index.aliasEntries(ttr)})
            for (const std::uint32_t i : entries) contents[i] = content.value();
        // The peek has put the file back on the count field, so the skip over the member's data
        // starts from there.
        if (skipMemberData(file, dataSet).failed()) break;
    }
    return contents;
}

}  // namespace opl
