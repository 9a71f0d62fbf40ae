#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_view.h"
#include "common/result.h"
#include "output/output_writer.h"
#include "output/record_sink.h"

namespace opl {

// The lines of a report that is ASCII already (the load-module report), made here for
// every sink. Each line is one record of the sink; where the sink is an output writer
// whose text lines are the records as they are (see OutputWriter::takesTextLinesAsIs)
// and whose record length takes the report's widest line, the lines are built straight
// in the writer's stage with the line end: the same bytes, without the general line
// path's work per line. A longer line than the record length goes the general way,
// which refuses or cuts it.
class ReportLines {
public:
    static constexpr std::size_t LINES_AT_ONCE = 32;  // lines made in one room of the stage
    static constexpr std::size_t MOST_ROOM = 128;     // the room of the widest line lines() makes

    ReportLines(RecordSink& sink, std::size_t widest);

    [[nodiscard]] Status line(const char* text, std::size_t n);

    // `count` lines, line i made by make(at, i) in a room of `room` bytes (at most
    // MOST_ROOM), which gives its length; `slack` bytes more are asked for each group
    // of lines, for a maker that writes beyond a line.
    template <class Make>
    [[nodiscard]] Status lines(std::size_t count, std::size_t room, const Make& make, std::size_t slack = 0);

private:
    RecordSink& sink_;
    OutputWriter* direct_ = nullptr;  // lines built in the writer's stage
    std::size_t maximum_ = 0;
    std::uint8_t lineEnd_[2] = {};
    std::size_t endLength_ = 0;
};

// Inline, as lines(): they come once a line of the report.
inline Status ReportLines::line(const char* text, std::size_t n) {
    if (direct_ == nullptr || n > maximum_)
        return sink_.writeRecord(ByteView(reinterpret_cast<const std::uint8_t*>(text), n));
    const auto length = static_cast<std::uint32_t>(n + endLength_);
    std::uint8_t* at = nullptr;
    if (Status s = direct_->lineRoom(length, at); s.failed()) return s;
    if (n != 0) std::memcpy(at, text, n);
    std::memcpy(at + n, lineEnd_, endLength_);
    return direct_->textLinesDone(length, 1);
}

template <class Make>
Status ReportLines::lines(std::size_t count, std::size_t room, const Make& make, std::size_t slack) {
    if (direct_ == nullptr) {
        char text[MOST_ROOM];
        for (std::size_t i = 0; i < count; ++i) {
            if (Status s = line(text, make(text, i)); s.failed()) return s;
        }
        return Status::success();
    }
    const std::size_t end = endLength_;
    const std::size_t atOnce = direct_->gathersLines() ? LINES_AT_ONCE : 1;
    for (std::size_t k = 0; k < count;) {
        const std::size_t group = std::min(atOnce, count - k);
        std::uint8_t* room0 = nullptr;
        if (Status s = direct_->lineRoom(static_cast<std::uint32_t>(group * (room + end) + slack), room0); s.failed())
            return s;
        char* at = reinterpret_cast<char*>(room0);
        for (std::size_t i = 0; i < group; ++i) {
            const std::size_t n = make(at, k + i);
            at[n] = static_cast<char>(lineEnd_[0]);
            if (end == 2) at[n + 1] = static_cast<char>(lineEnd_[1]);
            at += n + end;
        }
        if (Status s = direct_->textLinesDone(static_cast<std::uint32_t>(at - reinterpret_cast<char*>(room0)),
                                              static_cast<std::uint32_t>(group));
            s.failed())
            return s;
        k += group;
    }
    return Status::success();
}

}  // namespace opl
