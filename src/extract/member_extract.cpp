#include "extract/member_extract.h"

#include "extract/extract_output.h"
#include "extract/extract_state.h"
#include "extract/member_pipeline.h"
#include "extract/packed_data.h"
#include "output/output_writer.h"
#include "xmit/member_record_reader.h"

namespace opl {

namespace {

MemberOutcome stopMember(ExtractRequest& request, OutputWriter& writer) {
    if (MemberPipeline* pipeline = request.state->pipeline) {
        pipeline->memberFailed(request);
    } else {
        writer.discard();
    }
    request.stateFlags |= STATE_ENDED;
    return MemberOutcome::stopped;
}

// A failure of the writer stops the member: the file goes, the request tells why.
MemberOutcome stopMember(ExtractRequest& request, OutputWriter& writer, const Status& failure) {
    takeOutputFailure(request, failure);
    return stopMember(request, writer);
}

MemberOutcome finishMember(ExtractRequest& request, OutputWriter& writer);
MemberOutcome copyRemainingRecords(ExtractRequest& request, MemberRecordReader& reader, OutputWriter& writer);

}  // namespace

MemberOutcome extractMemberData(ExtractRequest& request) {
    ExtractState& state = *request.state;
    XmitFile& file = *state.xmitFile;
    const DataSetEntry& dataSet = *state.dataSet;

    MemberRecordReader reader(file, dataSet);
    // Ahead of the caller, the member is formatted in memory and written by the pool.
    MemberPipeline* const pipeline = state.pipeline;
    OutputWriter& writer = pipeline != nullptr ? pipeline->beginMember() : state.writer;
    const OutputSettings settings = outputSettings(request, state.targetPath, &dataSet);
    if (Status opened = pipeline != nullptr ? pipeline->openMember(settings) : writer.open(settings);
        opened.failed()) {
        takeOutputFailure(request, opened);
        if (pipeline != nullptr) return stopMember(request, writer);
        request.stateFlags |= STATE_ENDED;
        return MemberOutcome::stopped;
    }
    const MemberEntry& entry = *state.currentEntry;
    const auto entryBytes = ByteView(entry.bytes.data(), entry.bytes.size()).sub(0, 12 + entry.userDataLength());
    if (entryBytes) {
        if (Status s = writer.writeDirectoryEntry(*entryBytes); s.failed()) return stopMember(request, writer, s);
    }

    // A packed member's first record decides that a text extract expands the member.
    for (bool first = true;; first = false) {
        Result<MemberRecord> next = reader.next();
        if (next.failed()) {
            takeMemberDataFailure(request, next.failureValue());
            return stopMember(request, writer);
        }
        const MemberRecord& record = next.value();
        if (record.endOfMember) break;
        if (first && isPackedMember(request, dataSet, record.data)) {
            if (expandPackedMember(request, record.data, reader, writer).failed()) return stopMember(request, writer);
            break;
        }
        if (Status s = writer.writeRecord(record.data); s.failed()) return stopMember(request, writer, s);
        ++request.recordCount;
        if (recordFormatLetter(dataSet) == 'F' && record.data.size() == static_cast<std::uint32_t>(dataSet.lrecl))
            return copyRemainingRecords(request, reader, writer);
    }
    return finishMember(request, writer);
}

namespace {

// The records of a fixed-length member go to the writer a block's worth at a time: copied
// in one piece where they go to the file unchanged, logged in one piece for the pool, and
// without the reader's work per record otherwise.
MemberOutcome copyRemainingRecords(ExtractRequest& request, MemberRecordReader& reader, OutputWriter& writer) {
    for (;;) {
        std::uint32_t count = 0;
        Result<MemberRecord> next = reader.nextRun(count);
        if (next.failed()) {
            takeMemberDataFailure(request, next.failureValue());
            return stopMember(request, writer);
        }
        if (next.value().endOfMember) break;
        if (Status s = writer.writeRecords(next.value().data, count); s.failed()) {
            // As record by record: the records written before the one that failed.
            request.recordCount = writer.recordsWritten();
            return stopMember(request, writer, s);
        }
        request.recordCount += count;
    }
    return finishMember(request, writer);
}

MemberOutcome finishMember(ExtractRequest& request, OutputWriter& writer) {
    ExtractState& state = *request.state;

    if (finishMemberFile(request, writer) == MemberOutcome::stopped) {
        if (state.pipeline != nullptr) state.pipeline->memberFailed(request);
        return MemberOutcome::stopped;
    }
    if (request.placement != Placement::kept) state.totalRecords += request.recordCount;
    if (state.pipeline != nullptr) state.pipeline->memberFinished();
    return MemberOutcome::written;
}

}  // namespace

MemberOutcome finishMemberFile(ExtractRequest& request, OutputWriter& writer) {
    if (Status closed = writer.close(); closed.failed()) {
        takeOutputFailure(request, closed);
        request.stateFlags |= STATE_ENDED;
        return MemberOutcome::stopped;
    }
    // A file the pool places later counts as announced; the pool corrects that at its placement.
    const bool placedLater = request.state->pipeline != nullptr;
    request.placement = !placedLater                                ? writer.placement()
                        : (request.stateFlags & STATE_NEW_FILE) != 0 ? Placement::created
                                                                     : Placement::replaced;
    countPlacement(request);
    request.stateFlags |= STATE_MEMBER_DONE;
    return MemberOutcome::written;
}

Status skipCurrentMember(ExtractRequest& request) {
    const ExtractState& state = *request.state;
    Status skipped = skipMemberData(*state.xmitFile, *state.dataSet);
    if (skipped.failed()) takeMemberDataFailure(request, skipped.failureValue());
    return skipped;
}

}  // namespace opl
