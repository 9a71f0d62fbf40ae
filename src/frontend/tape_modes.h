#pragma once
#include "common/return_code.h"
#include "frontend/run_options.h"
#include "tape/tape_image.h"

namespace opl {

// -s (and -s -json) of a tape: the volume, then every file as a data set.
ReturnCode printTapeSummary(TapeImage& image, const RunOptions& options);
// -l, -e and the dialogue on the data set of a tape that -file names.
ReturnCode runTapeDataSetModes(TapeImage& image, const RunOptions& options);

}  // namespace opl
