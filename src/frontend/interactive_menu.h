#pragma once
#include <functional>

#include "common/return_code.h"
#include "frontend/run_options.h"
#include "xmit/xmit_file.h"

namespace opl {

// The menu offered when the command line names no mode; runs the modes in turn. The
// summary is the transmitted file's, or `summary`'s where given (a tape's own).
ReturnCode runInteractive(XmitFile& file, const RunOptions& options,
                          const std::function<ReturnCode()>& summary = {});

}  // namespace opl
