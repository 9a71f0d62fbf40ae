#pragma once
#include "common/byte_view.h"
#include "common/result.h"

namespace opl {

class OutputWriter;

// Where a producer of records (a report, an object deck) hands them, one at a time.
// The output writer is one; tests collect records in memory. A failed write carries the
// writer's message; the producer stops at the first one and passes it on.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    [[nodiscard]] virtual Status writeRecord(ByteView record) = 0;
    // The output writer behind the sink when its text lines are the records as they are
    // (OutputWriter::takesTextLinesAsIs), for a producer of ASCII lines that builds them
    // in the writer's room (ReportLines); else none.
    virtual OutputWriter* textLinesAsIs() { return nullptr; }
};

}  // namespace opl
