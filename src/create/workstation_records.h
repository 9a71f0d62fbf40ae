#pragma once
// The records that a file of the workstation becomes. Text: each line (ended by LF or
// CR LF) one record, its characters in EBCDIC, tabs expanded to stops of 8, F records
// padded with blanks; a line too long or a character without an EBCDIC byte is refused
// with "FILE:LINE: ..." unless cutting or the substitute was asked for. Binary: the bytes
// unchanged in records of the format's length, the last of F padded with X'00'. The file
// is read in pieces, never held whole.
#include <cstdint>
#include <ctime>
#include <string>

#include "common/result.h"
#include "create/ebcdic_encoder.h"
#include "output/record_sink.h"
#include "xmitwrite/record_blocking.h"

namespace opl {

struct RecordRules {
    RecordShape shape;
    bool binary = false;
    bool truncate = false;    // -trunc: cut long lines
    bool substitute = false;  // -subst: the code page's substitute for a character it lacks
    // An empty line becomes one blank, where a record cannot be empty (U blocks,
    // sequential V records, each of which is a logical record of the transmitted file).
    bool blankForEmpty = false;
};

struct FileRecords {
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;     // the file's size as read
    std::time_t modified = 0;
    std::int64_t modifiedNanoseconds = 0;  // within `modified`: two readings of one file agree
};

// The longest data of one record under `shape`.
std::uint32_t recordDataLimit(const RecordShape& shape);

// Reads `path` and hands its records to `sink`. Fails with severity 12 and a message that
// begins with the path, also for a file that changes while it is read.
[[nodiscard]] Result<FileRecords> readWorkstationRecords(const std::string& path, const RecordRules& rules,
                                                         const EbcdicEncoder& encoder, RecordSink& sink);

// The records `path` gives under `rules` counted, not made: its line ends for text, its
// length for binary. Enough where the records' count is all their blocks depend on (F
// and FB); a line the reading would refuse is found by the reading.
[[nodiscard]] Result<FileRecords> countWorkstationRecords(const std::string& path, const RecordRules& rules);

}  // namespace opl
