#pragma once
#include "common/return_code.h"
#include "frontend/run_options.h"
#include "tape/tape_image.h"

namespace opl {

// -l, -e and the dialogue on the data set of a tape that -file names.
ReturnCode runTapeDataSetModes(TapeImage& image, const RunOptions& options);

}  // namespace opl
