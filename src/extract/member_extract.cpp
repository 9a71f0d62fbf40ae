#include "extract/member_extract.h"

#include "extract/extract_output.h"
#include "extract/extract_state.h"
#include "extract/member_decoder.h"
#include "extract/packed_data.h"
#include "output/output_writer.h"

namespace opl {

namespace {

std::uint32_t stopMember(ExtractRequest& request, OutputWriter& writer) {
    writer.discard();
    request.stateFlags |= STATE_ENDED;
    return 0;
}

// A failure of the writer stops the member: the file goes, the request tells why.
std::uint32_t stopMember(ExtractRequest& request, OutputWriter& writer, const Status& failure) {
    takeOutputFailure(request, failure);
    return stopMember(request, writer);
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
    if (Status opened = writer.open(outputSettings(request, state.targetPath, &dataSet)); opened.failed()) {
        takeOutputFailure(request, opened);
        request.stateFlags |= STATE_ENDED;
        return 0;
    }
    const MemberEntry& entry = *state.currentEntry;
    const auto entryBytes = ByteView(entry.bytes.data(), entry.bytes.size()).sub(0, 12 + entry.userDataLength());
    if (entryBytes) {
        if (Status s = writer.writeDirectoryEntry(*entryBytes); s.failed()) return stopMember(request, writer, s);
    }

    // A packed member's first record decides that a text extract expands the member.
    for (bool first = true;; first = false) {
        if (nextMemberRecord(request, file, dataSet, reader)) return stopMember(request, writer);
        if (reader.status == READER_END) break;
        if (first && isPackedMember(request, dataSet, reader.record, reader.length)) {
            if (expandPackedMember(request, file, dataSet, reader, writer)) return stopMember(request, writer);
            break;
        }
        if (Status s = writer.writeRecord(ByteView(reader.record, reader.length)); s.failed())
            return stopMember(request, writer, s);
        ++request.recordCount;
    }

    // The file counts only once it is complete on disk; a failure to finish it stops
    // the member like any other write failure.
    if (Status closed = writer.close(); closed.failed()) {
        takeOutputFailure(request, closed);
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
