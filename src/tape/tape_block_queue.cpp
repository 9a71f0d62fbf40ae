/*
 * Runs the producer on its own thread and hands its results to one caller through a ring of
 * buffers. run() fills entries in order with the lock released, take() lends them out in the same
 * order, and count_, lent_ and the two waiting flags, all changed under mutex_, decide who may go
 * on. A lent entry keeps its place until the next take().
 */
#include "tape/tape_block_queue.h"

namespace opl {

TapeBlockQueue::TapeBlockQueue(Producer produce) : produce_(std::move(produce)) {
    thread_ = std::thread([this] { run(); });
}

TapeBlockQueue::~TapeBlockQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    freed_.notify_all();
    thread_.join();
}

void TapeBlockQueue::run() {
    for (std::size_t next = 0;; next = (next + 1) % DEPTH) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The entry still lent to the caller is never written.
            if (count_ + (lent_ ? 1 : 0) == DEPTH) {
                readerWaits_ = true;
                // A stop at 32 entries lasts until at most 16 are filled or lent. take() signals
                // at a count of 16 with none lent, then lends one, and 15 + 1 still passes this
                // test.
                freed_.wait(lock, [this] { return stopping_ || count_ + (lent_ ? 1 : 0) <= DEPTH - RESUME; });
                readerWaits_ = false;
            }
            if (stopping_) return;
        }
        // Only this thread writes an entry that is neither filled nor lent.
        Entry& entry = entries_[next];
        Result<TapeItem> item = produce_(entry.after);
        bool last = true;
        if (item.failed()) {
            entry.failure = item.failureValue();
        } else {
            entry.failure.reset();
            entry.kind = item.value().kind;
            entry.offset = item.value().offset;
            const ByteView data = item.value().data;
            // Copied, because the next call of the producer may reuse the memory behind the view.
            entry.data.assign(data.data(), data.data() + data.size());
            last = entry.kind != TapeItem::BLOCK;
        }
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
            finished_ = last;
            wake = takerWaits_;
        }
        if (wake) filled_.notify_one();
        if (last) return;
    }
}

const TapeBlockQueue::Entry* TapeBlockQueue::take() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (lent_) {
        lent_ = false;
        first_ = (first_ + 1) % DEPTH;
        if (readerWaits_ && count_ <= DEPTH - RESUME) freed_.notify_one();
    }
    if (count_ == 0 && !finished_) {
        takerWaits_ = true;
        filled_.wait(lock, [this] { return count_ > 0 || finished_; });
        takerWaits_ = false;
    }
    if (count_ == 0) return nullptr;
    --count_;
    lent_ = true;
    return &entries_[first_];
}

}  // namespace opl
