/*
 * Chooses once, at construction, between building lines in the writer's stage and handing them to
 * the sink.
 */
#include "output/report_lines.h"

#include <cstring>

namespace opl {

ReportLines::ReportLines(RecordSink& sink, std::size_t widest) : sink_(sink) {
    OutputWriter* writer = sink.textLinesAsIs();
    // Returning here leaves direct_ null, which sends the lines through writeRecord().
    if (writer == nullptr || writer->settings().recordLength < widest) return;
    direct_ = writer;
    maximum_ = writer->settings().recordLength;
    const ByteView end = writer->lineEnd();
    endLength_ = end.size();
    std::memcpy(lineEnd_, end.data(), endLength_);
}

}  // namespace opl
