#include "extract/member_extract.h"

#include <vector>

#include "extract/extract_output.h"
#include "extract/extract_state.h"
#include "extract/packed_data.h"
#include "output/output_sink.h"
#include "output/output_writer.h"
#include "xmit/member_record_reader.h"

namespace opl {

namespace {

// Nothing of the member's file stays. A sink that creates the file late reports now what
// creating it met: that is the member's failure, as it would have been met first.
MemberOutcome stopMember(ExtractRequest& request, OutputSink& sink) {
    if (Status abandoned = sink.abandon(); abandoned.failed()) {
        takeOutputFailure(request, abandoned);
        if (abandoned.severity() != RC_TRUNCATED) request.fileName = request.state->targetPath.c_str();
    }
    request.stateFlags |= STATE_ENDED;
    return MemberOutcome::stopped;
}

// A failure of the writer stops the member: the file goes, the request tells why.
MemberOutcome stopMember(ExtractRequest& request, OutputSink& sink, const Status& failure) {
    takeOutputFailure(request, failure);
    return stopMember(request, sink);
}

MemberOutcome finishMember(ExtractRequest& request, OutputSink& sink);
MemberOutcome copyRemainingRecords(ExtractRequest& request, MemberRecordReader& reader, OutputSink& sink);
MemberOutcome copyAsciiRecords(ExtractRequest& request, MemberRecordReader& reader, OutputSink& sink, ByteView first);

}  // namespace

MemberOutcome extractMemberData(ExtractRequest& request) {
    ExtractState& state = *request.state;
    XmitFile& file = *state.xmitFile;
    const DataSetEntry& dataSet = *state.dataSet;

    MemberRecordReader reader(file, dataSet);
    OutputSink& sink = state.output();
    if (Status opened = sink.open(outputSettings(request, state.targetPath, &dataSet)); opened.failed())
        return stopMember(request, sink, opened);
    OutputWriter& writer = sink.writer();
    const MemberEntry& entry = *state.currentEntry;
    const auto entryBytes = ByteView(entry.bytes.data(), entry.bytes.size()).sub(0, 12 + entry.userDataLength());
    if (entryBytes) {
        if (Status s = writer.writeDirectoryEntry(*entryBytes); s.failed()) return stopMember(request, sink, s);
    }

    // A packed member's first record decides that a text extract expands the member.
    const bool mayBePacked = request.extractType == EXTRACT_TEXT ||
                             (request.extractType == EXTRACT_AUTO && state.content.kind == ContentKind::packed);
    const bool trimsPad = request.extractType == EXTRACT_AUTO && state.content.kind == ContentKind::ascii;
    for (bool first = true;; first = false) {
        Result<MemberRecord> next = reader.next();
        if (next.failed()) {
            takeMemberDataFailure(request, next.failureValue());
            return stopMember(request, sink);
        }
        const MemberRecord& record = next.value();
        if (record.endOfMember) break;
        if (first && mayBePacked && isPackedMember(state.codePages().tables, dataSet, record.data)) {
            const PackedExpansion expanded =
                expandPackedMember(state.codePages().tables, static_cast<std::uint32_t>(dataSet.lrecl), record.data, reader, writer);
            request.recordCount += expanded.records;
            if (expanded.status.failed()) {
                if (expanded.inMemberData) {
                    takeMemberDataFailure(request, expanded.status.failureValue());
                } else {
                    takeOutputFailure(request, expanded.status);
                }
                return stopMember(request, sink);
            }
            break;
        }
        if (first && trimsPad) return copyAsciiRecords(request, reader, sink, record.data);
        if (Status s = writer.writeRecord(record.data); s.failed()) return stopMember(request, sink, s);
        ++request.recordCount;
        if (recordFormatLetter(dataSet) == 'F' && record.data.size() == static_cast<std::uint32_t>(dataSet.lrecl))
            return copyRemainingRecords(request, reader, sink);
    }
    return finishMember(request, sink);
}

namespace {

// The records of a fixed-length member go to the writer a block's worth at a time: copied
// in one piece where they go to the file unchanged, logged in one piece for the pool, and
// without the reader's work per record otherwise.
MemberOutcome copyRemainingRecords(ExtractRequest& request, MemberRecordReader& reader, OutputSink& sink) {
    OutputWriter& writer = sink.writer();
    for (;;) {
        std::uint32_t count = 0;
        Result<MemberRecord> next = reader.nextRun(count);
        if (next.failed()) {
            takeMemberDataFailure(request, next.failureValue());
            return stopMember(request, sink);
        }
        if (next.value().endOfMember) break;
        if (Status s = writer.writeRecords(next.value().data, count); s.failed()) {
            // As record by record: the records written before the one that failed.
            request.recordCount = writer.recordsWritten();
            return stopMember(request, sink, s);
        }
        request.recordCount += count;
    }
    return finishMember(request, sink);
}

// ASCII uploaded into fixed-length records: the records' bytes joined, but the pad bytes
// the last record was filled up with (X'00', or a blank of either code) left out.
MemberOutcome copyAsciiRecords(ExtractRequest& request, MemberRecordReader& reader, OutputSink& sink, ByteView first) {
    OutputWriter& writer = sink.writer();
    std::vector<std::uint8_t> held(first.data(), first.data() + first.size());
    for (;;) {
        Result<MemberRecord> next = reader.next();
        if (next.failed()) {
            takeMemberDataFailure(request, next.failureValue());
            return stopMember(request, sink);
        }
        if (next.value().endOfMember) break;
        if (Status s = writer.writeRecord(ByteView(held.data(), held.size())); s.failed())
            return stopMember(request, sink, s);
        ++request.recordCount;
        const ByteView data = next.value().data;
        held.assign(data.data(), data.data() + data.size());
    }
    while (!held.empty() && isAsciiPadByte(held.back())) held.pop_back();
    if (Status s = writer.writeRecord(ByteView(held.data(), held.size())); s.failed()) return stopMember(request, sink, s);
    ++request.recordCount;
    return finishMember(request, sink);
}

MemberOutcome finishMember(ExtractRequest& request, OutputSink& sink) {
    if (finishMemberFile(request, sink) == MemberOutcome::stopped) return MemberOutcome::stopped;
    if (request.placement != Placement::kept) request.state->totalRecords += request.recordCount;
    return MemberOutcome::written;
}

}  // namespace

MemberOutcome finishMemberFile(ExtractRequest& request, OutputSink& sink) {
    // A file placed later counts as announced; whoever places it corrects that then.
    const Placement announced = (request.stateFlags & STATE_NEW_FILE) != 0 ? Placement::created : Placement::replaced;
    Result<Placement> placed = sink.finish(announced);
    if (placed.failed()) {
        takeOutputFailure(request, placed.status());
        request.stateFlags |= STATE_ENDED;
        return MemberOutcome::stopped;
    }
    request.placement = placed.value();
    countPlacement(request);
    request.stateFlags |= STATE_MEMBER_DONE;
    return MemberOutcome::written;
}

Status skipCurrentMember(ExtractRequest& request) {
    const ExtractState& state = *request.state;
    Status skipped = skipMemberData(*state.xmitFile, *state.dataSet);
    // The failure goes both into the request and back to the caller; no writer is involved.
    if (skipped.failed()) takeMemberDataFailure(request, skipped.failureValue());
    return skipped;
}

}  // namespace opl
