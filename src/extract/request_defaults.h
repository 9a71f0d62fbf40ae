#pragma once
#include "extract/extract_request.h"
#include "xmit/xmit_file.h"

namespace opl {

// Fills in what the extract type derives from the data set and checks the request's
// output settings. Returns null when the request is valid, else the message of the
// refusal (severity 12).
const char* applyExtractDefaults(ExtractRequest& request, const DataSetEntry& dataSet);

}  // namespace opl
