/*
 * Hands out 80-byte cards from a list of files, or from memory, through one buffer. next copies a
 * card from the buffer and calls fill when fewer than 80 bytes are left; fill opens and closes the
 * files as it goes. The first failure is kept in failure_ and ends the stream for good.
 */
#include "binder/card_source.h"

#include <cerrno>
#include <cstring>

namespace opl::obr {

namespace {
// A whole number of cards, 4096 of them.
constexpr std::size_t BUFFER_SIZE = 80 * 4096;
}

CardSource::CardSource(std::vector<std::string> paths) : paths_(std::move(paths)) { buffer_.resize(BUFFER_SIZE); }

CardSource::CardSource(std::vector<std::uint8_t> bytes) : buffer_(std::move(bytes)), memory_(true) {
    filled_ = buffer_.size();
}

CardSource::~CardSource() {
    if (file_ != nullptr) std::fclose(file_);
}

bool CardSource::openNext() {
    while (nextPath_ < paths_.size()) {
        // Kept after the file is open, since fill names it when a read fails.
        currentPath_ = paths_[nextPath_++];
        file_ = std::fopen(currentPath_.c_str(), "rb");
        if (file_ == nullptr) {
            failure_ = Status::failure(RC_REFUSED, "cannot open input " + currentPath_ + ": " + std::strerror(errno));
            return false;
        }
        return true;
    }
    return false;
}

// Moves what is left to the front and reads more; false when nothing more comes.
bool CardSource::fill() {
    if (memory_) return false;
    // The rest is less than one card, so moving it is cheap and frees nearly the whole buffer for
    // the read.
    const std::size_t left = filled_ - position_;
    std::memmove(buffer_.data(), buffer_.data() + position_, left);
    filled_ = left;
    position_ = 0;
    // One read may bring less than a card, so this goes on until 80 bytes are there. An empty file
    // is passed over: its read gives 0 and the next path is opened.
    while (filled_ < 80) {
        if (file_ == nullptr && !openNext()) return false;
        const std::size_t n = std::fread(buffer_.data() + filled_, 1, buffer_.size() - filled_, file_);
        filled_ += n;
        if (n == 0) {
            const bool error = std::ferror(file_) != 0;
            std::fclose(file_);
            file_ = nullptr;
            if (error) {
                failure_ = Status::failure(RC_REFUSED, "cannot read input " + currentPath_);
                return false;
            }
            // A card may not run from one file into the next.
            if (filled_ != 0) return false;
        }
    }
    return true;
}

bool CardSource::next(Card& card) {
    if (failure_.failed()) return false;
    if (filled_ - position_ < 80 && !fill()) {
        // Bytes left over without another failure are a cut card. It was never delivered, so its
        // number is ordinal_ + 1.
        if (failure_.ok() && filled_ - position_ != 0)
            failure_ = Status::failure(RC_REFUSED, "card " + std::to_string(ordinal_ + 1) + " is cut short: " +
                                                       std::to_string(filled_ - position_) + " of 80 bytes");
        return false;
    }
    std::memcpy(card.data(), buffer_.data() + position_, 80);
    position_ += 80;
    ++ordinal_;
    return true;
}

}  // namespace opl::obr
