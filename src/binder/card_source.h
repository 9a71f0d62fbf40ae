#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/result.h"

namespace opl::obr {

using Card = std::array<std::uint8_t, 80>;

// Streams the 80-byte cards of the input files one after the other, with one buffer, so
// that memory does not grow with the input. A file of text lines (statements written on
// a workstation) gives one card per line, padded with blanks.
class CardSource {
public:
    explicit CardSource(std::vector<std::string> paths);
    // Cards given in memory (tests, the fuzz target).
    explicit CardSource(std::vector<std::uint8_t> bytes);
    ~CardSource();
    CardSource(const CardSource&) = delete;
    CardSource& operator=(const CardSource&) = delete;

    // The next card: true with `card` filled, false at the end of all input (`failure`
    // then tells whether the end came from an error: a file that cannot be opened or
    // read, or a last card cut short).
    bool next(Card& card);
    const Status& failure() const { return failure_; }
    std::uint32_t ordinal() const { return ordinal_; }  // of the card last delivered
    // The file of the card last delivered (the buffer never holds two files' cards);
    // empty for cards given in memory.
    const std::string& path() const { return currentPath_; }

private:
    bool openNext();
    bool fill();
    bool readLines();
    int nextByte();

    std::vector<std::string> paths_;
    std::size_t nextPath_ = 0;
    std::FILE* file_ = nullptr;
    std::string currentPath_;
    std::vector<std::uint8_t> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool memory_ = false;
    bool lines_ = false;  // the current file holds lines of text, not cards
    std::vector<std::uint8_t> peek_;  // its first bytes, read to tell which
    std::size_t peekAt_ = 0;
    std::uint32_t lineNumber_ = 0;
    std::uint32_t ordinal_ = 0;
    Status failure_ = Status::success();
};

}  // namespace opl::obr
