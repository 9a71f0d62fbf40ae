#pragma once
#include "common/result.h"
#include "extract/extract_request.h"
#include "xmit/xmit_file.h"

namespace opl {

// Fills in what the extract type derives from the data set and checks the request's
// output settings. A request that cannot be carried out is refused (RC_REFUSED) with
// the message that says which setting is wrong.
[[nodiscard]] Status applyExtractDefaults(ExtractRequest& request, const DataSetEntry& dataSet);

}  // namespace opl
