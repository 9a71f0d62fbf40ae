#pragma once
#include <cstdint>

#include "common/return_code.h"
#include "xmit/xmit_file.h"

namespace opl {

// The -s report on standard output; data set number 0 means all data sets.
ReturnCode printSummaryReport(const XmitFile& file, std::uint32_t dataSetNumber);

}  // namespace opl
