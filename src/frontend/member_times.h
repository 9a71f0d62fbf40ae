#pragma once
#include "common/result.h"
#include "xmit/xmit_file.h"

namespace opl {

// Gives the file the last-changed date and time of the member's ISPF statistics (with the
// seconds where they are recorded) as its modification time, read as local time, the date
// that -l shows. A member without statistics, or with a zero date, leaves the file as it is.
[[nodiscard]] Status applyMemberTime(const TranslationTables& tables, const char* path, const MemberEntry& entry);

}  // namespace opl
