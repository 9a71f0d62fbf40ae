#pragma once
#include <cstdint>

#include "common/byte_view.h"
#include "common/result.h"
#include "xmit/member_record_reader.h"
#include "xmit/xmit_file.h"

namespace opl {

class OutputWriter;

// A member of a fixed-length library may hold its text packed: a header in the first
// record, then a stream of control bytes (runs of blanks, repeats, literal runs, an
// end mark) through the member's records. Only text extraction expands it.

// The member whose first record this is is packed (a text extract expands it): the data
// set is F with LRECL 16 to 256 and the record starts with one of the two packed headers.
bool isPackedMember(const TranslationTables& tables, const DataSetEntry& dataSet, ByteView record);

// What an expansion did: the records it wrote, and the failure that stopped it, of the
// member data (the reader's) or else of the writer.
struct PackedExpansion {
    std::uint32_t records = 0;
    Status status = Status::success();
    bool inMemberData = false;
};

// Writes the expanded records, `lrecl` bytes each, of the member whose first record the
// reader has just delivered. Reads the member's further records as the stream needs them
// and stops at its end mark or at the end of the member.
[[nodiscard]] PackedExpansion expandPackedMember(const TranslationTables& tables, std::uint32_t lrecl, ByteView firstRecord, MemberRecordReader& reader,
                                                 OutputWriter& writer);

}  // namespace opl
