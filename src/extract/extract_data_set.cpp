/*
 * Drives one extract as a series of calls that share the state held in the request. The first call
 * validates and starts it, and later calls carry the caller's answer to the sequential, member or
 * pipeline code. A sequential data set is written here: its start is followed by one call that
 * writes the whole file or gives it up. STATE_ENDED tells that no further step may run, and a call
 * after that other than stop is refused as long as the state is still there.
 */
#include <cstring>
#include <vector>

#include "common/background_removal.h"
#include "common/string_format.h"
#include "extract/extract_request.h"
#include "extract/extract_state.h"
#include "extract/load_module_route.h"
#include "extract/member_extract.h"
#include "extract/member_pipeline.h"
#include "extract/member_search.h"
#include "extract/member_step.h"
#include "extract/output_naming.h"
#include "extract/extract_output.h"
#include "extract/request_defaults.h"
#include "extract/sequential_records.h"
#include "output/output_writer.h"
#include "xmit/pds_directory.h"

namespace opl {

namespace {

// As a signed 32-bit value this is -1, so lrecl and blksize are cast to unsigned before they are
// compared with it.
constexpr std::uint32_t UNKNOWN_LENGTH = 0xFFFFFFFFu;

// With the state gone, a later proceed call that passes a file starts a new extract.
void releaseState(ExtractRequest& request) {
    request.state.reset();
    request.fileName = nullptr;
}

// Validates the request against its data set, fills in the defaults and starts the
// extract. Every refusal here leaves no state behind.
ExtractStatus startExtract(XmitFile& file, ExtractRequest& request) {
    request.message = nullptr;
    request.fileName = nullptr;
    request.filesCreated = request.filesReplaced = request.filesSkipped = 0;
    request.recordCount = 0;
    request.returnCode = RC_OK;
    // Set from the outset so that a refusal below returns with the extract ended; the bit is
    // cleared once the checks have passed.
    request.stateFlags = STATE_ENDED;
    std::memset(request.memberName, 0, sizeof request.memberName);

    if (request.outputPath == nullptr || request.outputPath[0] == '\0')
        return endWith(request, RC_DAMAGED, "Output path not specified");
    if (!file.isOpen()) {
        request.fileName = file.path().c_str();
        return endWith(request, RC_FATAL, "File is not open");
    }
    // Data set numbers start at 1, so number 3 is entry 2 of the list. The second bound keeps that
    // index within the list whatever the file's own count says.
    if (request.dataSetNumber == 0 || request.dataSetNumber > file.dataSetCount() ||
        request.dataSetNumber > file.dataSets().size()) {
        return endWith(request, RC_REFUSED, keepMessage(request, formatText("Data set %u was not transmitted", request.dataSetNumber)));
    }
    const DataSetEntry* dataSet = &file.dataSets()[request.dataSetNumber - 1];
    if (dataSet->encrypted) return endWith(request, RC_REFUSED, "Data set is encrypted");
    switch (dataSet->type) {
        case TYPE_MESSAGES:
        case TYPE_SEQUENTIAL:
            request.stateFlags |= STATE_SEQUENTIAL;
            break;
        case TYPE_PDS:
            // An offset of 0 here has the directory read first; the checks below then use the
            // entry this returns.
            if (dataSet->dataOffset == 0) {
                const Result<const DataSetEntry*> read = file.directory(request.dataSetNumber);
                if (read.failed()) {
                    return endWith(request, RC_REFUSED, keepMessage(request, read.message()));
                }
                dataSet = read.value();
            }
            break;
        default:
            return endWith(request, RC_REFUSED, "Data set type is not supported");
    }
    if (dataSet->recfmByte == 0) return endWith(request, RC_REFUSED, "Data set RECFM is unknown");
    if (static_cast<std::uint32_t>(dataSet->lrecl) == UNKNOWN_LENGTH)
        return endWith(request, RC_REFUSED, "Data set LRECL is unknown");
    if (static_cast<std::uint32_t>(dataSet->blksize) == UNKNOWN_LENGTH)
        return endWith(request, RC_REFUSED, "Data set BLKSIZE is unknown");
    if (request.extractType > EXTRACT_AUTO) return endWith(request, RC_REFUSED, "Invalid extract request type");
    if (Status valid = applyExtractDefaults(request, *dataSet); valid.failed()) {
        return endWith(request, valid.severity(), keepMessage(request, valid.message()));
    }

    request.stateFlags &= static_cast<std::uint8_t>(~STATE_ENDED);
    if ((request.stateFlags & STATE_SEQUENTIAL) != 0) return startSequentialExtract(file, *dataSet, request);
    // startMemberExtract runs first, as the argument, and its status goes to the pipeline.
    return startMemberPipeline(request, startMemberExtract(file, *dataSet, request));
}

}  // namespace

// Finds the unit of a record that holds several fixed-length ones: with lrecl 80, a length of 800
// gives 80, while 810 is no multiple and stays whole. Variable and undefined formats, and an lrecl
// of 0 or less, give the length back unchanged.
std::uint32_t packedRecordLength(const DataSetEntry& dataSet, std::uint32_t length) {
    const bool fixed = (dataSet.recfmByte & 0xC0) == 0x80;
    if (!fixed || dataSet.lrecl <= 0) return length;
    const auto lrecl = static_cast<std::uint32_t>(dataSet.lrecl);
    return length > lrecl && length % lrecl == 0 ? lrecl : length;
}

namespace {

// A record that cannot be read ends the extract with the reader's message.
ExtractStatus failReading(ExtractRequest& request, const XmitFile& file, const Status& read) {
    request.fileName = file.path().c_str();
    return endWith(request, RC_DAMAGED, keepMessage(request, read.message()));
}

// Takes the answer to the announcement: proceed writes the file, skip counts it as skipped and
// stop just gives up. A finished write keeps the state, and a stop call after it releases it here.
ExtractStatus continueSequentialExtract(ExtractAction action, ExtractRequest& request) {
    request.stateFlags |= STATE_ENDED;
    request.message = nullptr;
    if (action != proceed) {
        if (action == skip) ++request.filesSkipped;
        releaseState(request);
        return finished;
    }
    ExtractState& state = *request.state;
    XmitFile& file = *state.xmitFile;
    if (Status sought = file.seek(state.dataSet->dataOffset, 0); sought.failed())
        return failReading(request, file, sought);
    OutputSink& sink = state.output();
    if (Status opened = sink.open(outputSettings(request, state.targetPath, state.dataSet)); opened.failed()) {
        takeOutputFailure(request, opened);
        return finished;
    }
    OutputWriter& writer = sink.writer();
    // ASCII text is written one record behind, so that the last one goes without its pad.
    const bool trimsPad = request.extractType == EXTRACT_AUTO && state.content.kind == ContentKind::ascii;
    // Owns a copy of the waiting record, so reading the next one cannot disturb it. With three
    // records, the first is written when the second arrives, the second when the third arrives,
    // and the third after the loop.
    std::vector<std::uint8_t> held;
    bool holding = false;
    for (;;) {
        if (Status read = file.readRecord(); read.failed()) {
            (void)sink.abandon();  // a data set's file is never created late
            return failReading(request, file, read);
        }
        if (file.isControlRecord()) break;
        const std::uint32_t length = file.recordLength();
        const std::uint32_t unit = packedRecordLength(*state.dataSet, length);
        // An empty record has unit and length 0; the comparison counts it as one and avoids
        // dividing by zero.
        const std::uint32_t count = unit == length ? 1 : length / unit;
        for (std::uint32_t k = 0; k < count; ++k) {
            const ByteView record(file.data() + std::size_t{k} * unit, unit);
            if (trimsPad) {
                const bool earlier = holding;
                std::vector<std::uint8_t> previous = std::move(held);
                held.assign(record.data(), record.data() + record.size());
                holding = true;
                if (!earlier) continue;
                if (Status written = writer.writeRecord(ByteView(previous.data(), previous.size())); written.failed()) {
                    (void)sink.abandon();
                    takeOutputFailure(request, written);
                    return finished;
                }
                ++request.recordCount;
                continue;
            }
            if (Status written = writer.writeRecord(record); written.failed()) {
                (void)sink.abandon();
                takeOutputFailure(request, written);
                return finished;
            }
            ++request.recordCount;
        }
    }
    // Nothing is held when there were no records. A last record of pad bytes alone is still
    // written and counted, as an empty one.
    if (holding) {
        while (!held.empty() && isAsciiPadByte(held.back())) held.pop_back();
        if (Status written = writer.writeRecord(ByteView(held.data(), held.size())); written.failed()) {
            (void)sink.abandon();
            takeOutputFailure(request, written);
            return finished;
        }
        ++request.recordCount;
    }
    // A file that cannot be finished on disk is removed and reported, not announced as
    // written; only a file complete and in place counts.
    const Placement announced = (request.stateFlags & STATE_NEW_FILE) != 0 ? Placement::created : Placement::replaced;
    Result<Placement> placed = sink.finish(announced);
    if (placed.failed()) {
        takeOutputFailure(request, placed.status());
        return finished;
    }
    // The counters go by what finish reports, not by what was announced, so this must be set
    // before countPlacement.
    request.placement = placed.value();
    if (state.wantsContent) request.memberContent = static_cast<std::uint8_t>(state.content.kind);
    countPlacement(request);
    return finished;
}

}  // namespace

namespace {

// Picks the handler from the request: with a state the call continues, without one only proceed
// with a file starts anything. The ended test lets stop through so that the state can still be
// released. A pipeline comes before the sequential and member routes.
ExtractStatus step(ExtractAction action, XmitFile* file, ExtractRequest* request) {
    if (request == nullptr) return finished;
    if (request->state) {
        if ((request->stateFlags & STATE_ENDED) != 0 && action != stop) {
            request->returnCode = RC_DAMAGED;
            request->fileName = nullptr;
            request->message = "Internal error: restart not allowed";
            return finished;
        }
        if (request->state->ownedPipeline) return continueMemberPipeline(action, *request);
        return (request->stateFlags & STATE_SEQUENTIAL) != 0 ? continueSequentialExtract(action, *request)
                                                             : continueMemberExtract(action, *request);
    }
    if (action != proceed || file == nullptr) return finished;
    return startExtract(*file, *request);
}

}  // namespace

ExtractStatus extractDataSet(ExtractAction action, XmitFile* file, ExtractRequest* request) {
    const ExtractStatus status = step(action, file, request);
    // Old files of replaced targets go in the background; when the extract ends, the
    // folder holds only what it wrote.
    if (status == finished) finishBackgroundRemovals();
    return status;
}

}  // namespace opl
