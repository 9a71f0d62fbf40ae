#pragma once
#include <cstdint>

#include "extract/extract_request.h"
#include "xmit/xmit_file.h"

namespace opl {

// Members of a load library extracted as text, delink or relink are read as load
// modules instead of being written record by record.
bool isLoadModuleExtract(const ExtractRequest& request, const DataSetEntry& dataSet);

// The admission check of such a member, once its target path is known: null when the
// member may be extracted, else the message with which it is refused.
const char* loadModuleRefusal(const ExtractRequest& request, const MemberEntry& entry);

// Extracts the current member as a load module: 1 written, 4 a relink outcome in the
// message, 0 stopped (returnCode and message set).
std::uint32_t extractLoadModule(ExtractRequest& request);

}  // namespace opl
