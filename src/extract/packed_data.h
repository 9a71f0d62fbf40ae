#pragma once
#include <cstdint>

#include "extract/extract_request.h"
#include "common/byte_view.h"
#include "common/result.h"
#include "xmit/member_record_reader.h"
#include "xmit/xmit_file.h"

namespace opl {

class OutputWriter;

// A member of a fixed-length library may hold its text packed: a header in the first
// record, then a stream of control bytes (runs of blanks, repeats, literal runs, an
// end mark) through the member's records. Only text extraction expands it.

// The member whose first record this is gets expanded by a text extract: the data set
// is F with LRECL 16 to 256 and the record starts with one of the two packed headers.
bool isPackedMember(const ExtractRequest& request, const DataSetEntry& dataSet, ByteView record);

// Writes the expanded records of the member whose first record the reader has just
// delivered, counting them in recordCount. Reads the member's further records as the
// stream needs them and stops at its end mark or at the end of the member. A failure of
// the reading or the writing is also left in the request.
[[nodiscard]] Status expandPackedMember(ExtractRequest& request, ByteView firstRecord, MemberRecordReader& reader,
                                        OutputWriter& writer);

}  // namespace opl
