#include "binder/card_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace opl::obr {

namespace {
constexpr std::size_t BUFFER_SIZE = 80 * 512;  // 40 KiB: larger reads are no faster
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
        currentPath_ = paths_[nextPath_++];
        file_ = std::fopen(currentPath_.c_str(), "rb");
        if (file_ == nullptr) {
            failure_ = Status::failure(RC_REFUSED, "cannot open input " + currentPath_ + ": " + std::strerror(errno));
            return false;
        }
        // Statements typed on a workstation come as lines: a file that does not start as
        // a card does (X'02' of an object card, an EBCDIC blank) and has a line end
        // within its first card is read line by line, each line a card.
        peek_.resize(81);
        peek_.resize(std::fread(peek_.data(), 1, peek_.size(), file_));
        lines_ = !peek_.empty() && peek_[0] != 0x02 && peek_[0] != 0x40 &&
                 std::find(peek_.begin(), peek_.end(), '\n') != peek_.end();
        lineNumber_ = 0;
        peekAt_ = 0;
        if (!lines_) {
            std::memcpy(buffer_.data() + filled_, peek_.data(), peek_.size());
            filled_ += peek_.size();
            peek_.clear();
        }
        return true;
    }
    return false;
}

int CardSource::nextByte() {
    if (peekAt_ < peek_.size()) return peek_[peekAt_++];
    return std::fgetc(file_);
}

// Appends a card for each line while there is room; closes the file at its end.
bool CardSource::readLines() {
    while (buffer_.size() - filled_ >= 80) {
        std::string line;
        int c = nextByte();
        if (c == EOF) {
            const bool error = std::ferror(file_) != 0;
            std::fclose(file_);
            file_ = nullptr;
            if (error) failure_ = Status::failure(RC_REFUSED, "cannot read input " + currentPath_);
            return !error;
        }
        for (; c != EOF && c != '\n'; c = nextByte()) line.push_back(c == '\t' ? ' ' : static_cast<char>(c));
        ++lineNumber_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 80) {
            failure_ = Status::failure(RC_REFUSED, "line " + std::to_string(lineNumber_) + " of " + currentPath_ +
                                                       " is longer than 80 characters");
            return false;
        }
        line.resize(80, ' ');
        std::memcpy(buffer_.data() + filled_, line.data(), 80);
        filled_ += 80;
    }
    return true;
}

// Moves what is left to the front and reads more; false when nothing more comes.
bool CardSource::fill() {
    if (memory_) return false;
    const std::size_t left = filled_ - position_;
    std::memmove(buffer_.data(), buffer_.data() + position_, left);
    filled_ = left;
    position_ = 0;
    while (filled_ < 80) {
        if (file_ == nullptr) {
            if (!openNext()) return false;
            continue;  // its first bytes may already make a card
        }
        if (lines_) {
            if (!readLines()) return false;
            continue;
        }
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
