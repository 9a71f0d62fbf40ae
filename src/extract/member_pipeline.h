#pragma once
// Members written ahead of their announcements. When the caller has told its answers in
// advance (answerPolicy), the engine runs the member loop on a request of its own: it
// formats each member into memory and hands the file to a writer pool, and goes on with
// the next members while the files are written. The events it owes the caller wait in a
// queue and go out in member order, a memberWritten only once its file is complete and in
// place; a failure ends the extract where it happened, as one thread would have ended it,
// and undoes the files written ahead.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "extract/extract_request.h"
#include "output/output_sink.h"
#include "output/output_writer.h"
#include "output/writer_pool.h"

namespace opl {

// Starts the pipeline for a member extract whose first call has just returned `first`,
// when the request allows it: ANSWER_NEW_PROCEED, an I/O trace below the level that shows
// every write, more than one writer thread, records extracted by the member decoder (not the
// load module route). The request's state then owns the pipeline. Returns `first`.
ExtractStatus startMemberPipeline(ExtractRequest& request, ExtractStatus first);
// Every later call on a request whose state owns a pipeline.
ExtractStatus continueMemberPipeline(ExtractAction action, ExtractRequest& request);

class MemberPipeline final : public OutputSink {
public:
    // `pool` has at least one thread.
    MemberPipeline(ExtractRequest& request, ExtractStatus first, std::unique_ptr<WriterPool> pool);
    MemberPipeline(const MemberPipeline&) = delete;
    MemberPipeline& operator=(const MemberPipeline&) = delete;
    // Joins the writers; what was not handed out as written is removed.
    ~MemberPipeline() override;

    ExtractStatus next(ExtractAction action, ExtractRequest& request);
    // Ends the extract for a stop: the writers are joined, files not yet handed out as
    // written are removed (or their replacements dropped). The records of the members
    // handed out.
    std::uint32_t abandonAll();

    // The sink of the member steps run on the pipeline's own request. open() waits while
    // too much is in flight and opens the member's file in memory; finish() hands the
    // finished member to the pool (placed later: it counts as announced until then);
    // abandon() ends a member that stopped, after creating (and removing) its file as one
    // thread would have done first, so that a failure to create it is what is reported.
    // settle() waits until every member handed to the pool has its file written (new files
    // then exist under their names), for a member whose file an earlier one may have made.
    [[nodiscard]] Status open(const OutputSettings& settings) override;
    OutputWriter& writer() override { return building_->writer; }
    [[nodiscard]] Result<Placement> finish(Placement announced) override;
    [[nodiscard]] Status abandon() override;
    void settle() override;

    // Limits of what runs ahead: members not yet handed out, and the bytes of those not yet written;
    // a member larger than memberLimit is written by the decoding thread itself (streamed).
    static constexpr std::size_t MAX_MEMBERS = 64;
    static constexpr std::size_t MAX_BYTES = std::size_t{16} << 20;
    static constexpr std::size_t MEMBER_LIMIT = std::size_t{4} << 20;
    static constexpr std::size_t MAX_EVENTS = 1024;
    static constexpr std::size_t SPARE_BYTES = MAX_BYTES;  // images kept for reuse: no fresh pages per member

private:
    struct Ticket final : WriterPool::Job {
        OutputWriter writer;
        OutputSettings settings;
        std::vector<std::uint8_t> image;
        Status result = Status::success();
        ImageStep failedStep = ImageStep::none;
        std::uint32_t recordsWritten = 0;  // by writeImage, up to a record that failed
        bool spilled = false;  // written by the decoding thread, complete when submitted
        bool logged = false;   // the image holds records: the lines are made by the pool
        std::string trace;   // the I/O trace of the writing
        bool ready() const { return spilled || done(); }

    protected:
        void run() override;
    };

    struct Event {
        ExtractStatus status = finished;
        bool hasFileName = false;
        bool hasMessage = false;
        std::string fileName;
        std::string message;
        char memberName[25] = {};
        std::uint32_t recordCount = 0;
        std::uint32_t filesCreated = 0;
        std::uint32_t filesReplaced = 0;
        std::uint32_t filesSkipped = 0;
        std::uint32_t totalRecords = 0;
        ReturnCode returnCode = 0;
        std::uint8_t stateFlags = 0;
        Placement placement = Placement::created;
        std::int32_t memberIndex = -1;
        std::uint8_t memberContent = CONTENT_NOT_READ;
        Ticket* ticket = nullptr;  // memberWritten: the member's file
        std::string trace;         // the I/O trace of the step that made the event
    };

    Event snapshot(ExtractStatus status);
    void apply(ExtractRequest& request);
    bool answerFor(ExtractStatus status, ExtractAction& answer) const;
    bool belowCaps();
    bool canRunAhead();
    void noteAnswerDue();
    void step(ExtractAction answer);
    ExtractStatus handOut(ExtractRequest& request);
    ExtractStatus failAt(Event& event, const Status& failure, ImageStep failedStep, ExtractRequest& request);
    void reclaim(Ticket& ticket);
    void correctCounts(Event& event, Placement placed);
    void waitBelowCaps();
    void dropBuilding();

    ExtractRequest own_;     // the engine's request, ahead of the caller's
    Event current_;          // the event last handed out; the caller's request points into it
    std::deque<Event> events_;
    std::deque<std::unique_ptr<Ticket>> tickets_;  // member order, not yet handed out
    std::unique_ptr<Ticket> building_;             // the member being formatted
    Ticket* submitted_ = nullptr;                  // by the last step
    std::vector<std::vector<std::uint8_t>> spare_;  // images to reuse
    std::vector<std::unique_ptr<Ticket>> spareTickets_;  // with the buffers their writers keep
    std::size_t spareBytes_ = 0;
    std::string stepTrace_;
    // The engine counted each member written ahead as it was announced; what its file did
    // with the name when it was placed (in member order) corrects the counts handed out.
    struct Correction {
        std::int64_t created = 0, replaced = 0, skipped = 0, records = 0;
    } correction_;
    ExtractStatus lastStatus_ = finished;  // of the engine's request
    std::uint8_t policy_ = 0;
    bool ranToEnd_ = false;
    bool answerDue_ = false;       // the next call answers the announcement handed out
    std::unique_ptr<WriterPool> pool_;  // last: its threads go before what they work on
};

}  // namespace opl
