#pragma once
#include <optional>
#include <vector>

#include "content/member_content.h"
#include "xmit/xmit_file.h"

namespace opl {

// The content of every entry of a partitioned data set whose directory is read, in
// directory order (an alias has its member's). None for an entry whose data is not in the
// file, or lies beyond damage in the member data.
std::vector<std::optional<MemberContent>> surveyMemberContents(XmitFile& file, const DataSetEntry& dataSet);

}  // namespace opl
