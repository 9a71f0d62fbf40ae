#pragma once
#include "common/return_code.h"
#include "frontend/run_options.h"
#include "xmit/xmit_file.h"

namespace opl {

// The menu offered when the command line names no mode; runs the modes in turn.
ReturnCode runInteractive(XmitFile& file, const RunOptions& options);

}  // namespace opl
