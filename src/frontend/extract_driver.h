#pragma once
#include "common/return_code.h"
#include "frontend/run_options.h"
#include "xmit/xmit_file.h"

namespace opl {

// Carries out one extract: fills the request, drives the engine to the end,
// answers or asks about existing files, prints the per-file lines and totals.
ReturnCode runExtract(XmitFile& file, const RunOptions& options);

}  // namespace opl
