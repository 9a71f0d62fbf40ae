#pragma once
#include "xmit/xmit_file.h"

namespace opl {

// Reads and checks COPYR1 and COPYR2 after the INMR03 of a partitioned data set.
// Returns false with a message in the file when the header is damaged.
bool readUnloadHeader(XmitFile& file, DataSetEntry& entry);

}  // namespace opl
