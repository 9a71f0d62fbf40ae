#pragma once
#include "common/return_code.h"
#include "frontend/run_options.h"
#include "xmit/xmit_file.h"

namespace opl {

// Runs the mode the command line chose.
ReturnCode runMode(XmitFile& file, const RunOptions& options);

// -c: writes the transmitted file of the options' inputs.
ReturnCode runCreate(const RunOptions& options);

}  // namespace opl
