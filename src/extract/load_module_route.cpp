#include "extract/load_module_route.h"

#include <cstring>
#include <functional>

#include "extract/extract_output.h"
#include "extract/extract_state.h"
#include "extract/member_extract.h"
#include "extract/relink_member.h"
#include "loadmod/delink.h"
#include "loadmod/load_module_admission.h"
#include "loadmod/load_module_dump.h"
#include "loadmod/load_module_reader.h"
#include "output/output_sink.h"
#include "output/output_writer.h"
#include "xmit/member_record_reader.h"

namespace opl {

namespace {

// Writes the member's target file through `write`; the file counts once it is complete.
MemberOutcome writeMemberFile(ExtractRequest& request, const std::function<Status(RecordSink&)>& write) {
    ExtractState& state = *request.state;
    OutputSink& sink = state.output();
    if (Status opened = sink.open(outputSettings(request, state.targetPath, nullptr)); opened.failed()) {
        takeOutputFailure(request, opened);
        request.stateFlags |= STATE_ENDED;
        return MemberOutcome::stopped;
    }
    if (Status written = write(sink.writer()); written.failed()) {
        (void)sink.abandon();  // the member is read whole before its file opens: nothing was created late
        takeOutputFailure(request, written);
        request.stateFlags |= STATE_ENDED;
        return MemberOutcome::stopped;
    }
    return finishMemberFile(request, sink);
}

}  // namespace

bool isLoadModuleExtract(const ExtractRequest& request, const DataSetEntry& dataSet) {
    return dataSet.loadLibrary && (request.extractType == EXTRACT_TEXT || request.extractType == EXTRACT_AUTO ||
                                   request.extractType == EXTRACT_DELINK ||
                                   request.extractType == EXTRACT_RELINK);
}

Status admitLoadModule(const ExtractRequest& request, const MemberEntry& entry) {
    return checkLoadModuleSupported(entry, request.extractType);
}

MemberOutcome extractLoadModule(ExtractRequest& request) {
    ExtractState& state = *request.state;
    // The records read are the member's count, also when it is refused; they do not
    // add to the extract's total of records written.
    MemberRecordReader records(*state.xmitFile, *state.dataSet);
    Result<LoadModule> module = readLoadModule(records, *state.dataSet, *state.currentEntry, state.index, request.recordCount);
    if (module.failed()) {
        takeMemberDataFailure(request, module.failureValue());
        return MemberOutcome::stopped;
    }
    const std::string member(request.memberName, strnlen(request.memberName, sizeof request.memberName));
    if (request.extractType == EXTRACT_DELINK || request.extractType == EXTRACT_RELINK) {
        // A module that cannot be delinked soundly is refused before its file is opened.
        Result<PreparedDelink> prepared = prepareDelink(state.codePages().tables, module.value(), member);
        if (prepared.failed()) {
            takeMemberDataFailure(request, prepared.failureValue());
            return MemberOutcome::stopped;
        }
        const auto writeDeck = [&](RecordSink& sink) { return writeDelink(state.codePages().tables, module.value(), prepared.value(), sink); };
        if (request.extractType == EXTRACT_RELINK) return relinkMember(request, writeDeck) == memberMessage ? MemberOutcome::reported : MemberOutcome::stopped;
        return writeMemberFile(request, writeDeck);
    }
    return writeMemberFile(request, [&](RecordSink& sink) { return dumpLoadModule(state.codePages().tables, module.value(), member, sink); });
}

}  // namespace opl
