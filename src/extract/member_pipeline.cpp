#include "extract/member_pipeline.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/fatal_stop.h"
#include "extract/extract_output.h"
#include "extract/extract_state.h"
#include "extract/load_module_route.h"
#include "extract/member_step.h"
#include "io/io_trace.h"

namespace opl {

namespace {

constexpr std::size_t FIRST_IMAGE = std::size_t{1} << 17;

}  // namespace

void MemberPipelineDeleter::operator()(MemberPipeline* pipeline) const { delete pipeline; }

void MemberPipeline::Ticket::run() {
    captureTrace(&trace);
    result = writer.writeImage(settings, ByteView(image.data(), image.size()), failedStep, logged);
    recordsWritten = writer.recordsWritten();
    captureTrace(nullptr);
}

ExtractStatus startMemberPipeline(ExtractRequest& request, ExtractStatus first) {
    if (first == finished || !request.state || (request.answerPolicy & ANSWER_NEW_PROCEED) == 0) return first;
    if ((request.stateFlags & (STATE_ENDED | STATE_SEQUENTIAL)) != 0) return first;
    // A trace that shows each write shows them in order: this thread writes them all.
    if (request.traceLevel >= TRACE_EVERY_CALL) return first;
    if (isLoadModuleExtract(request, *request.state->dataSet)) return first;
    if (request.outputSink != nullptr) return first;  // the caller's sink takes the files
    const unsigned threads = writerThreadCount(std::getenv("OPL_THREADS"));
    if (threads < 2) return first;
    // Where no writer could start, this thread writes alone, as with OPL_THREADS=1.
    auto pool = std::make_unique<WriterPool>(threads);
    if (pool->threads() < threads && request.traceLevel >= TRACE_FAILURES)
        traceLine("Writer threads: %zu of %u could be started.\n", pool->threads(), threads);
    if (pool->threads() == 0) return first;
    auto* pipeline = new MemberPipeline(request, first, std::move(pool));
    auto facade = std::unique_ptr<ExtractState, ExtractStateDeleter>(new ExtractState);
    facade->ownedPipeline.reset(pipeline);
    request.state = std::move(facade);
    return first;
}

ExtractStatus continueMemberPipeline(ExtractAction action, ExtractRequest& request) {
    MemberPipeline& pipeline = *request.state->ownedPipeline;
    if (action != stop) return pipeline.next(action, request);
    // As one thread stops: the records of the members written, no message, no state.
    request.returnCode = RC_OK;
    request.message = nullptr;
    request.stateFlags |= STATE_ENDED;
    request.recordCount = pipeline.abandonAll();
    request.state.reset();
    request.fileName = nullptr;
    return finished;
}

MemberPipeline::MemberPipeline(ExtractRequest& request, ExtractStatus first, std::unique_ptr<WriterPool> pool)
    : pool_(std::move(pool)) {
    // The engine's own request: the caller's settings and the extract's state so far.
    own_.message = request.message;
    own_.fileName = request.fileName;
    own_.memberNames = request.memberNames;
    own_.outputPath = request.outputPath;
    own_.listingPath = request.listingPath;
    own_.binderParameters = request.binderParameters;
    own_.programPath = request.programPath;
    own_.recordCount = request.recordCount;
    own_.dataSetNumber = request.dataSetNumber;
    own_.filesCreated = request.filesCreated;
    own_.filesReplaced = request.filesReplaced;
    own_.filesSkipped = request.filesSkipped;
    own_.memberCount = request.memberCount;
    own_.blockSize = request.blockSize;
    own_.recordLength = request.recordLength;
    own_.returnCode = request.returnCode;
    own_.extractType = request.extractType;
    own_.outputFormat = request.outputFormat;
    own_.lineEnd = request.lineEnd;
    own_.tabWidth = request.tabWidth;
    own_.padChar = request.padChar;
    own_.options = request.options;
    own_.answerPolicy = request.answerPolicy;
    own_.traceLevel = request.traceLevel;
    std::memcpy(own_.memberName, request.memberName, sizeof own_.memberName);
    own_.stateFlags = request.stateFlags;
    own_.state = std::move(request.state);
    own_.state->sink = this;
    policy_ = request.answerPolicy;
    lastStatus_ = first;
    current_ = snapshot(first);
    apply(request);
    noteAnswerDue();
}

MemberPipeline::~MemberPipeline() { abandonAll(); }

MemberPipeline::Event MemberPipeline::snapshot(ExtractStatus status) {
    Event e;
    e.status = status;
    e.hasFileName = own_.fileName != nullptr;
    if (e.hasFileName) e.fileName = own_.fileName;
    e.hasMessage = own_.message != nullptr;
    if (e.hasMessage) e.message = own_.message;
    std::memcpy(e.memberName, own_.memberName, sizeof e.memberName);
    e.recordCount = own_.recordCount;
    e.filesCreated = own_.filesCreated;
    e.filesReplaced = own_.filesReplaced;
    e.filesSkipped = own_.filesSkipped;
    e.totalRecords = own_.state ? own_.state->totalRecords : 0;
    e.returnCode = own_.returnCode;
    e.stateFlags = own_.stateFlags;
    e.placement = own_.placement;
    e.memberIndex = own_.memberIndex;
    e.memberContent = own_.memberContent;
    return e;
}

// The caller's request shows the event last handed out, as one thread would have left it.
void MemberPipeline::apply(ExtractRequest& request) {
    const Event& e = current_;
    request.fileName = e.hasFileName ? e.fileName.c_str() : nullptr;
    request.message = e.hasMessage ? e.message.c_str() : nullptr;
    std::memcpy(request.memberName, e.memberName, sizeof request.memberName);
    request.recordCount = e.recordCount;
    request.filesCreated = static_cast<std::uint32_t>(e.filesCreated + correction_.created);
    request.filesReplaced = static_cast<std::uint32_t>(e.filesReplaced + correction_.replaced);
    request.filesSkipped = static_cast<std::uint32_t>(e.filesSkipped + correction_.skipped);
    // The end of the members carries the total of the records written.
    if (e.status == finished && !e.hasMessage)
        request.recordCount = static_cast<std::uint32_t>(e.recordCount + correction_.records);
    request.returnCode = e.returnCode;
    request.stateFlags = e.stateFlags;
    request.placement = e.placement;
    request.memberIndex = e.memberIndex;
    request.memberContent = e.memberContent;
}

void MemberPipeline::correctCounts(Event& event, Placement placed) {
    if (event.status != memberWritten || placed == event.placement) return;
    for (const auto& [placement, delta] : {std::pair{event.placement, -1}, std::pair{placed, 1}}) {
        switch (placement) {
            case Placement::created: correction_.created += delta; break;
            case Placement::replaced: correction_.replaced += delta; break;
            case Placement::kept: correction_.skipped += delta; break;
        }
    }
    if (placed == Placement::kept) correction_.records -= event.recordCount;
    event.placement = placed;
}

bool MemberPipeline::answerFor(ExtractStatus status, ExtractAction& answer) const {
    switch (status) {
        case targetNew:
            answer = proceed;
            return (policy_ & ANSWER_NEW_PROCEED) != 0;
        case targetExists:
            if ((policy_ & ANSWER_EXISTS_REPLACE) != 0) {
                answer = proceed;
                return true;
            }
            answer = skip;
            return (policy_ & ANSWER_EXISTS_SKIP) != 0;
        case memberWritten:
        case memberMessage:
            answer = proceed;
            return true;
        default:
            return false;
    }
}

void MemberPipeline::reclaim(Ticket& ticket) {
    std::vector<std::uint8_t>& image = ticket.image;
    if (image.capacity() == 0) return;
    if (spareBytes_ + image.capacity() <= SPARE_BYTES && image.capacity() <= MEMBER_LIMIT) {
        spareBytes_ += image.capacity();
        image.clear();
        spare_.push_back(std::move(image));
    }
    image = {};
}

// Members not yet handed out stay within the limits: by count, written or not, so that
// few files exist whose lines the caller has not yet seen; by bytes, those not yet
// written. The images of those written are kept for reuse.
bool MemberPipeline::belowCaps() {
    std::size_t bytes = 0;
    for (const std::unique_ptr<Ticket>& t : tickets_) {
        if (t->ready()) {
            reclaim(*t);
            continue;
        }
        bytes += t->image.capacity();
    }
    return tickets_.size() < MAX_MEMBERS && bytes < MAX_BYTES;
}

bool MemberPipeline::canRunAhead() {
    if (ranToEnd_ || events_.size() >= MAX_EVENTS) return false;
    ExtractAction answer = proceed;
    return answerFor(lastStatus_, answer) && belowCaps();
}

// After the last event made is handed out, an announcement the policy does not answer
// waits for the caller's own answer.
void MemberPipeline::noteAnswerDue() {
    ExtractAction answer = proceed;
    answerDue_ = events_.empty() && !ranToEnd_ && !answerFor(lastStatus_, answer);
}

void MemberPipeline::step(ExtractAction answer) {
    submitted_ = nullptr;
    captureTrace(&stepTrace_);
    const ExtractStatus status = continueMemberExtract(answer, own_);
    captureTrace(nullptr);
    Event e = snapshot(status);
    e.ticket = submitted_;
    e.trace = std::move(stepTrace_);
    stepTrace_.clear();
    events_.push_back(std::move(e));
    lastStatus_ = status;
    if (status == finished) ranToEnd_ = true;
}

ExtractStatus MemberPipeline::next(ExtractAction action, ExtractRequest& request) {
    policy_ = request.answerPolicy | ANSWER_NEW_PROCEED;
    if (answerDue_) {
        // The caller's own answer to the announcement it was just handed.
        answerDue_ = false;
        step(action);
    }
    for (;;) {
        if (!events_.empty()) {
            const Event& front = events_.front();
            if (front.ticket == nullptr || front.ticket->ready()) return handOut(request);
            if (canRunAhead()) {
                ExtractAction answer = proceed;
                (void)answerFor(lastStatus_, answer);
                step(answer);
                continue;
            }
            pool_->waitFor(*front.ticket);
            continue;
        }
        if (canRunAhead()) {
            ExtractAction answer = proceed;
            (void)answerFor(lastStatus_, answer);
            step(answer);
            continue;
        }
        // Nothing more to come: the end was handed out (the caller's request shows STATE_ENDED).
        request.returnCode = RC_DAMAGED;
        request.fileName = nullptr;
        request.message = "Internal error: restart not allowed";
        return finished;
    }
}

ExtractStatus MemberPipeline::handOut(ExtractRequest& request) {
    Event e = std::move(events_.front());
    events_.pop_front();
    if (!e.trace.empty()) messageSink(e.trace);
    if (e.ticket != nullptr) {
        std::unique_ptr<Ticket> ticket = std::move(tickets_.front());
        tickets_.pop_front();
        if (!ticket->trace.empty()) messageSink(ticket->trace);
        Status written = ticket->result;
        // A replacement goes in place only now, after every member before it.
        if (written.ok()) written = ticket->writer.commit();
        if (written.ok()) correctCounts(e, ticket->writer.placement());
        reclaim(*ticket);
        if (written.failed()) {
            // Lines made here stop at the record that failed, as on one thread.
            if (ticket->logged && ticket->failedStep == ImageStep::writing && ticket->result.failed())
                e.recordCount = ticket->recordsWritten;
            return failAt(e, written, ticket->failedStep, request);
        }
        if (spareTickets_.size() < MAX_MEMBERS) {
            ticket->rearm();
            ticket->result = Status::success();
            ticket->failedStep = ImageStep::none;
            ticket->spilled = ticket->logged = false;
            ticket->trace.clear();
            spareTickets_.push_back(std::move(ticket));
        }
    }
    current_ = std::move(e);
    apply(request);
    noteAnswerDue();
    return current_.status;
}

// The member's file failed: the extract ends here, as it would have on one thread when the
// member was written, and no member after it keeps a file.
ExtractStatus MemberPipeline::failAt(Event& event, const Status& failure, ImageStep failedStep, ExtractRequest& request) {
    (void)abandonAll();
    // The caller's request still shows the member's announcement: its counters and flags.
    current_.status = finished;
    // A record that would be truncated is a fault of the request: no file is named.
    current_.hasFileName = event.hasFileName && failure.severity() != RC_TRUNCATED;
    current_.fileName = event.fileName;
    current_.hasMessage = true;
    current_.message = failure.message();
    current_.returnCode = failure.severity();
    current_.recordCount = failedStep == ImageStep::creation ? 0 : event.recordCount;
    current_.stateFlags = static_cast<std::uint8_t>((current_.stateFlags | STATE_ENDED) & ~STATE_MEMBER_DONE);
    apply(request);
    return finished;
}

std::uint32_t MemberPipeline::abandonAll() {
    pool_->cancelAndDrain();
    for (std::unique_ptr<Ticket>& t : tickets_) t->writer.removeUncommitted();
    tickets_.clear();
    events_.clear();
    building_.reset();
    ranToEnd_ = true;
    answerDue_ = false;
    return static_cast<std::uint32_t>(current_.totalRecords + correction_.records);
}

void MemberPipeline::waitBelowCaps() {
    while (!belowCaps()) {
        for (const std::unique_ptr<Ticket>& t : tickets_) {
            if (t->ready()) continue;
            pool_->waitFor(*t);
            break;
        }
    }
}

Status MemberPipeline::open(const OutputSettings& settings) {
    waitBelowCaps();
    if (!spareTickets_.empty()) {
        building_ = std::move(spareTickets_.back());
        spareTickets_.pop_back();
    } else {
        building_ = std::make_unique<Ticket>();
    }
    if (!spare_.empty()) {
        building_->image = std::move(spare_.back());
        spare_.pop_back();
        spareBytes_ -= building_->image.capacity();
    } else {
        building_->image.reserve(FIRST_IMAGE);
    }
    // Text and dump lines cost more than reading the records: they are made by the pool.
    const bool lines = settings.form != OutputForm::binary;
    return building_->writer.openInMemory(settings, building_->image, MEMBER_LIMIT, lines);
}

Result<Placement> MemberPipeline::finish(Placement announced) {
    if (Status closed = building_->writer.close(); closed.failed()) {
        dropBuilding();
        return closed.failureValue();
    }
    std::unique_ptr<Ticket> ticket = std::move(building_);
    ticket->settings = ticket->writer.settings();
    ticket->spilled = ticket->writer.uncommitted();
    ticket->logged = !ticket->spilled && ticket->writer.logsRecords();
    submitted_ = ticket.get();
    tickets_.push_back(std::move(ticket));
    if (!submitted_->spilled) pool_->submit(*submitted_);
    return announced;
}

void MemberPipeline::settle() {
    for (const std::unique_ptr<Ticket>& t : tickets_) {
        if (!t->ready()) pool_->waitFor(*t);
    }
}

Status MemberPipeline::abandon() {
    if (!building_) return Status::success();
    // One thread had created the file before anything went wrong, and written what it had
    // handed on: when that fails, that is the failure it reports.
    Status made = building_->writer.inMemory() ? building_->writer.spill() : Status::success();
    dropBuilding();
    return made;
}

void MemberPipeline::dropBuilding() {
    building_->writer.discard();
    reclaim(*building_);
    building_.reset();
}

}  // namespace opl
