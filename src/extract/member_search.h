#pragma once
#include "extract/extract_request.h"
#include "xmit/xmit_file.h"

namespace opl {

// Starts the extract of a partitioned data set: the member path pattern, the selected
// names, the position of the member data; then finds the first member.
ExtractStatus startMemberExtract(XmitFile& file, const DataSetEntry& dataSet, ExtractRequest& request);

// Finds the next wanted member in unload order and announces its target
// (targetNew or targetExists), reports a refused member (memberMessage), or ends
// the extract (finished).
ExtractStatus findNextMember(ExtractRequest& request);

}  // namespace opl
