#include "extract/member_extract.h"

#include "extract/dump_lines.h"
#include "extract/extract_state.h"
#include "extract/member_decoder.h"
#include "extract/output_writer.h"
#include "extract/packed_data.h"

namespace opl {

namespace {

std::uint32_t stopMember(ExtractRequest& request, OutputWriter& writer) {
    closeOutput(request, writer, true);
    request.stateFlags |= STATE_ENDED;
    return 0;
}

}  // namespace

std::uint32_t extractMemberData(ExtractRequest& request) {
    ExtractState& state = *request.state;
    XmitFile& file = *state.xmitFile;
    const DataSetEntry& dataSet = *state.dataSet;

    MemberRecordReader reader;
    if (recordFormatLetter(dataSet) != 'F' && recordFormatLetter(dataSet) != 'U' && isSpannedDataSet(dataSet))
        reader.segmentBuffer = &state.segmentBuffer;
    OutputWriter writer;
    if (openOutput(request, &dataSet, writer)) {
        request.stateFlags |= STATE_ENDED;
        return 0;
    }
    const MemberEntry& entry = *state.currentEntry;
    if (writeDirectoryEntry(request, writer, entry.bytes.data(), 12 + entry.userDataLength()))
        return stopMember(request, writer);

    // A packed member's first record decides that a text extract expands the member.
    for (bool first = true;; first = false) {
        if (nextMemberRecord(request, file, dataSet, reader)) return stopMember(request, writer);
        if (reader.status == READER_END) break;
        if (first && isPackedMember(request, dataSet, reader.record, reader.length)) {
            if (expandPackedMember(request, file, dataSet, reader, writer)) return stopMember(request, writer);
            break;
        }
        if (writeRecord(request, writer, reader.record, reader.length)) return stopMember(request, writer);
        ++request.recordCount;
    }

    // The file counts only once it is complete on disk; a failure to finish it stops
    // the member like any other write failure.
    if (closeOutput(request, writer, false)) {
        request.stateFlags |= STATE_ENDED;
        return 0;
    }
    if ((request.stateFlags & STATE_NEW_FILE) != 0) {
        ++request.filesCreated;
    } else {
        ++request.filesReplaced;
    }
    state.totalRecords += request.recordCount;
    request.stateFlags |= STATE_MEMBER_DONE;
    return 1;
}

}  // namespace opl
