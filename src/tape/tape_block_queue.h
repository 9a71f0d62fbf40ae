#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/result.h"
#include "tape/tape_block_reader.h"

namespace opl {

// The items of a tape file read (and inflated) on a thread of its own, a few blocks ahead
// of their use, so that zlib runs beside the extract instead of before each block. Each
// item is copied into one of a few buffers that are used again, so memory stays flat.
// The thread stops after a tape mark, the end of the image or a failure, which is handed
// out in its place, after every item read before it.
class TapeBlockQueue {
public:
    struct Entry {
        std::optional<Failure> failure;
        TapeItem::Kind kind = TapeItem::END_OF_IMAGE;
        std::int64_t offset = 0;
        std::vector<std::uint8_t> data;
        TapePosition after;  // where the reader stood once the item was read
    };
    // Reads the next item, and says where the reader stands after it; runs on the thread.
    using Producer = std::function<Result<TapeItem>(TapePosition& after)>;

    // Blocks read ahead at most (2 MiB at the drive's block limit, whatever the tape's
    // size); the thread, once stopped by a full queue, goes on when half of it is free
    // again, so that the two threads do not wake each other for every block. Fewer
    // blocks ahead left the extract waiting on zlib's bursts.
    static constexpr std::size_t DEPTH = 32;
    static constexpr std::size_t RESUME = DEPTH / 2;

    explicit TapeBlockQueue(Producer produce);
    // Stops the thread and waits for it; items not taken are dropped.
    ~TapeBlockQueue();
    TapeBlockQueue(const TapeBlockQueue&) = delete;
    TapeBlockQueue& operator=(const TapeBlockQueue&) = delete;

    // The next item, waited for; valid until the next call. Null once the last one (a
    // tape mark, the end or a failure) was taken.
    const Entry* take();

private:
    void run();

    Producer produce_;
    std::mutex mutex_;
    std::condition_variable filled_;  // an entry filled, or the last one
    std::condition_variable freed_;   // room in the queue, or the end
    bool takerWaits_ = false;
    bool readerWaits_ = false;
    Entry entries_[DEPTH];
    std::size_t first_ = 0;   // the entry take() hands out next
    std::size_t count_ = 0;   // entries filled and not yet handed out
    bool lent_ = false;       // the entry before first_ is still the caller's
    bool finished_ = false;   // the thread has read its last item
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace opl
