/*
 * Extracts a load library member by reading it whole as a load module and then writing a dump of
 * it or a delink deck. Reading and delink preparation come before any target is opened, so a bad
 * module does not touch an existing file. The writing step is passed on as a function taking a
 * record sink, which lets the same deck go to a plain file or into a relink. Bad module data is
 * reported against the transmitted file, a failed write through takeOutputFailure.
 */
#include "extract/load_module_route.h"

#include <cstring>
#include <functional>

#include "extract/extract_output.h"
#include "extract/extract_state.h"
#include "extract/member_extract.h"
#include "extract/relink_member.h"
#include "common/engine_context.h"
#include "loadmod/delink.h"
#include "loadmod/load_module_admission.h"
#include "loadmod/load_module_dump.h"
#include "loadmod/load_module_reader.h"
#include "output/output_writer.h"
#include "xmit/member_record_reader.h"

namespace opl {

namespace {

// Writes the member's target file through `write`; the file counts once it is complete.
std::uint32_t writeMemberFile(ExtractRequest& request, const std::function<Status(RecordSink&)>& write) {
    ExtractState& state = *request.state;
    OutputWriter writer;
    // No data set is passed because it serves the dump title alone, and the dump type does not
    // take this route.
    if (Status opened = writer.open(outputSettings(request, state.targetPath, nullptr)); opened.failed()) {
        takeOutputFailure(request, opened);
        request.stateFlags |= STATE_ENDED;
        return 0;
    }
    if (Status written = write(writer); written.failed()) {
        // A partly written file is given up before the failure is reported.
        writer.discard();
        takeOutputFailure(request, written);
        request.stateFlags |= STATE_ENDED;
        return 0;
    }
    return finishMemberFile(request, writer);
}

}  // namespace

// Other extract types, the dump among them, take such a member record by record, as for any
// library.
bool isLoadModuleExtract(const ExtractRequest& request, const DataSetEntry& dataSet) {
    return dataSet.loadLibrary && (request.extractType == EXTRACT_TEXT || request.extractType == EXTRACT_DELINK ||
                                   request.extractType == EXTRACT_RELINK);
}

const char* loadModuleRefusal(const ExtractRequest& request, const MemberEntry& entry) {
    if (Status admitted = checkLoadModuleSupported(entry, request.extractType); admitted.failed()) {
        // The returned pointer leads into the engine context, so it holds until the next message
        // is stored there.
        engineContext().messageBuffer = admitted.message();
        return engineContext().messageBuffer.c_str();
    }
    return nullptr;
}

std::uint32_t extractLoadModule(ExtractRequest& request) {
    ExtractState& state = *request.state;
    // The records read are the member's count, also when it is refused; they do not
    // add to the extract's total of records written.
    MemberRecordReader records(*state.xmitFile, *state.dataSet);
    Result<LoadModule> module = readLoadModule(records, *state.dataSet, *state.currentEntry, state.index, request.recordCount);
    if (module.failed()) {
        takeMemberDataFailure(request, module.failureValue());
        return 0;
    }
    const std::string member(request.memberName, strnlen(request.memberName, sizeof request.memberName));
    if (request.extractType == EXTRACT_DELINK || request.extractType == EXTRACT_RELINK) {
        // A module that cannot be delinked soundly is refused before its file is opened.
        Result<PreparedDelink> prepared = prepareDelink(module.value(), member);
        if (prepared.failed()) {
            takeMemberDataFailure(request, prepared.failureValue());
            return 0;
        }
        // The deck is not produced yet. The function borrows the module and the prepared delink by
        // reference, so it has to run before this method returns.
        const auto writeDeck = [&](RecordSink& sink) { return writeDelink(module.value(), prepared.value(), sink); };
        // A relink outcome other than a message becomes 0, which continueMemberExtract hands on as
        // finished.
        if (request.extractType == EXTRACT_RELINK) return relinkMember(request, writeDeck) == memberMessage ? 4 : 0;
        return writeMemberFile(request, writeDeck);
    }
    return writeMemberFile(request, [&](RecordSink& sink) { return dumpLoadModule(module.value(), member, sink); });
}

}  // namespace opl
