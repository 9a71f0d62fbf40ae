#pragma once
#include "output/output_sink.h"
#include "output/output_writer.h"

namespace opl {

// Writes each file on the calling thread as its records come; one writer serves them all
// and keeps its buffers from one file to the next.
class DirectFileSink final : public OutputSink {
public:
    [[nodiscard]] Status open(const OutputSettings& settings) override { return writer_.open(settings); }
    OutputWriter& writer() override { return writer_; }
    [[nodiscard]] Result<Placement> finish(Placement announced) override;
    [[nodiscard]] Status abandon() override;

private:
    OutputWriter writer_;
};

}  // namespace opl
