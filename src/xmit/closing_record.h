#pragma once
#include "xmit/xmit_file.h"

namespace opl {

// Whether the transmitted file ends with its INMR06 record, judged from its last cards
// alone. The summary and the member list read no further than the control records and
// the directory, so a file cut short on a card boundary would pass them unnoticed. A tail
// that cannot be read, or whose last record is anything else, gives false.
//
// Reads through the file's handle (traced like every read); whoever reads the file next
// seeks first, as every reader of it does.
bool endsWithClosingRecord(XmitFile& file);

}  // namespace opl
