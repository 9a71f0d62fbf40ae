#pragma once
#include <cstdint>

#include "extract/extract_request.h"
#include "extract/member_decoder.h"
#include "xmit/xmit_file.h"

namespace opl {

class OutputWriter;

// A member of a fixed-length library may hold its text packed: a header in the first
// record, then a stream of control bytes (runs of blanks, repeats, literal runs, an
// end mark) through the member's records. Only text extraction expands it.

// The member whose first record this is gets expanded by a text extract: the data set
// is F with LRECL 16 to 256 and the record starts with one of the two packed headers.
bool isPackedMember(const ExtractRequest& request, const DataSetEntry& dataSet, const std::uint8_t* record,
                    std::uint32_t length);

// Writes the expanded records of the member whose first record the reader has just
// delivered, counting them in recordCount. Reads the member's further records as the
// stream needs them and stops at its end mark or at the end of the member. Returns
// true when reading or writing failed (returnCode and message set).
bool expandPackedMember(ExtractRequest& request, XmitFile& file, const DataSetEntry& dataSet,
                        MemberRecordReader& reader, OutputWriter& writer);

}  // namespace opl
