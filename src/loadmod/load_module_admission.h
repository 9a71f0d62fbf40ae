#pragma once
#include <cstdint>

#include "common/result.h"
#include "xmit/xmit_file.h"

namespace opl {

// The admission check of a load-module member before any output is opened: program
// objects, NOEDIT and overlay modules cannot be read, and a scatter-load module cannot
// be relinked. A refusal carries the message the member is reported with.
[[nodiscard]] Status checkLoadModuleSupported(const MemberEntry& entry, std::uint32_t extractType);

}  // namespace opl
