#pragma once
#include "common/return_code.h"
#include "frontend/run_options.h"
#include "tape/tape_image.h"

namespace opl {

// -s (and -s -json) of a tape: the volume, then every file as a data set (only file N
// with -file N) with its attributes from the labels, its blocks and what it holds. A
// trailer's block count that differs from the blocks read is a warning (status 4).
ReturnCode printTapeSummary(TapeImage& image, const RunOptions& options);

}  // namespace opl
