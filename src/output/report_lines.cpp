#include "output/report_lines.h"

#include <cstring>

namespace opl {

ReportLines::ReportLines(RecordSink& sink, std::size_t widest) : sink_(sink) {
    OutputWriter* writer = sink.textLinesAsIs();
    if (writer == nullptr || writer->settings().recordLength < widest) return;
    direct_ = writer;
    maximum_ = writer->settings().recordLength;
    const ByteView end = writer->lineEnd();
    endLength_ = end.size();
    std::memcpy(lineEnd_, end.data(), endLength_);
}

Status ReportLines::line(const char* text, std::size_t n) {
    if (direct_ == nullptr || n > maximum_)
        return sink_.writeRecord(ByteView(reinterpret_cast<const std::uint8_t*>(text), n));
    const auto length = static_cast<std::uint32_t>(n + endLength_);
    std::uint8_t* at = nullptr;
    if (Status s = direct_->lineRoom(length, at); s.failed()) return s;
    if (n != 0) std::memcpy(at, text, n);
    std::memcpy(at + n, lineEnd_, endLength_);
    return direct_->textLinesDone(length, 1);
}

}  // namespace opl
