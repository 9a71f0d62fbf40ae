#pragma once
// A record sink that keeps what it is given, for tests of reports and decks.
#include <string>
#include <vector>

#include "output/record_sink.h"

namespace opl::fixture {

class LineCollector : public RecordSink {
public:
    std::vector<std::string> lines;
    // Writes after this many records fail, with `failureMessage`.
    std::size_t failAfter = SIZE_MAX;
    std::string failureMessage = "WRIT error: No space left on device";

    Status writeRecord(ByteView record) override {
        if (lines.size() >= failAfter) return Status::failure(RC_REFUSED, failureMessage);
        lines.emplace_back(reinterpret_cast<const char*>(record.data()), record.size());
        return Status::success();
    }
};

}  // namespace opl::fixture
