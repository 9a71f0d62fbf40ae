// Fuzz target: open a transmitted file and print its summary, for all data sets and
// for each one by number (one past the last as well).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_workspace.h"
#include "xmit/summary_report.h"
#include "xmit/xmit_file.h"

namespace {

constexpr std::uint32_t MAX_REPORTS = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace opl;
    auto file = fuzz::openInput(data, size);
    if (file != nullptr) {
        if (printSummaryReport(*file, 0) != RC_OK) fuzz::finding("summary of all data sets failed");
        const std::uint32_t last = std::min(file->dataSetCount(), MAX_REPORTS);
        for (std::uint32_t n = 1; n <= last; ++n)
            if (printSummaryReport(*file, n) != RC_OK) fuzz::finding("summary of a transmitted data set failed");
        if (file->dataSetCount() < MAX_REPORTS && printSummaryReport(*file, file->dataSetCount() + 1) != RC_REFUSED)
            fuzz::finding("summary of a data set beyond the count did not fail");
    }
    return 0;
}
