#pragma once
#include "common/replacing_file.h"
#include "common/result.h"
#include "output/output_settings.h"

namespace opl {

class OutputWriter;

// Where an extract puts its output files, one after the other: the producer opens a file,
// hands its records (and a member's directory entry) to the sink's writer, then finishes
// or abandons it. On the calling thread each file is written as its records come
// (DirectFileSink); ahead of the caller a writer pool formats it in memory and writes it
// later (MemberPipeline); a test or a fuzzer keeps the files in memory (MemorySink). The
// calls here come once a file; the records go to the writer itself, without one more
// call each.
class OutputSink {
public:
    virtual ~OutputSink() = default;

    // Starts the next file; on failure nothing of it exists.
    [[nodiscard]] virtual Status open(const OutputSettings& settings) = 0;
    // The writer of the file open.
    virtual OutputWriter& writer() = 0;
    // The records are all written: the file is finished. Its placement is what it did with
    // its name, or `announced` where the file is placed later (or never). On failure
    // nothing of the file is left.
    [[nodiscard]] virtual Result<Placement> finish(Placement announced) = 0;
    // The producer stopped: nothing of the file stays. A failure is one that creating the
    // file met, which a sink that creates it late reports now, as it would have been met
    // first on the calling thread.
    [[nodiscard]] virtual Status abandon() = 0;
    // Waits until every file finished so far is under its name (a later file may take it).
    virtual void settle() {}
};

}  // namespace opl
