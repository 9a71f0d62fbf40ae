#pragma once
#include "common/return_code.h"
#include "frontend/run_options.h"

namespace opl {

// Runs the chosen mode on an AWS or HET tape image: opens the image (a damaged one ends
// here with its message) and hands it to the mode.
ReturnCode runTapeInput(const RunOptions& options);

}  // namespace opl
