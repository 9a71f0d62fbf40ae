#pragma once
#include <string>

#include "common/result.h"
#include "extract/extract_request.h"
#include "output/output_settings.h"
#include "xmit/xmit_file.h"

namespace opl {

// The settings of the output file the request asks for, at `path`. The dump heading
// names the data set and the current member; `dataSet` may be null.
OutputSettings outputSettings(const ExtractRequest& request, const std::string& path, const DataSetEntry* dataSet);

// Counts the file of the member or data set just written by its placement: created,
// replaced, or skipped when another file took the name meanwhile and was kept.
void countPlacement(ExtractRequest& request);

// Leaves a failure of the writer in the request: its severity and message. A record
// that would be truncated is a fault of the request, not of the file: no file is named.
void takeOutputFailure(ExtractRequest& request, const Status& failure);

}  // namespace opl
