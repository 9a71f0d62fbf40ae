#pragma once
#include <cstdint>

#include "common/result.h"
#include "content/member_content.h"
#include "xmit/xmit_file.h"

namespace opl {

// The content of the member whose first count field is the file's current logical record,
// which begins at `recordStart`. Reads the member's first records, then puts the file back
// on that count field, as the member's extract expects it. Damage in the records read
// decides nothing: the extract meets it again and reports it. Text is judged through
// `tables`.
[[nodiscard]] Result<MemberContent> peekMemberContent(const TranslationTables& tables, XmitFile& file,
                                                      const DataSetEntry& dataSet, std::int64_t recordStart);

// The content of a sequential data set, from its first records; the file is left anywhere.
[[nodiscard]] Result<MemberContent> peekDataSetContent(const TranslationTables& tables, XmitFile& file,
                                                       const DataSetEntry& dataSet);

}  // namespace opl
