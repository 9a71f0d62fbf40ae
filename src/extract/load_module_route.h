#pragma once
#include <cstdint>

#include "common/result.h"
#include "extract/extract_request.h"
#include "extract/member_outcome.h"
#include "xmit/xmit_file.h"

namespace opl {

// Members of a load library extracted as text, delink or relink are read as load
// modules instead of being written record by record.
bool isLoadModuleExtract(const ExtractRequest& request, const DataSetEntry& dataSet);

// The admission check of such a member, once its target path is known: a failure
// carries the message with which it is refused.
[[nodiscard]] Status admitLoadModule(const ExtractRequest& request, const MemberEntry& entry);

// Extracts the current member as a load module: written, a relink outcome reported in the
// message, or stopped (returnCode and message set).
[[nodiscard]] MemberOutcome extractLoadModule(ExtractRequest& request);

}  // namespace opl
