#pragma once
#include "xmit/xmit_file.h"

namespace opl {

// Reads and checks COPYR1 and COPYR2 after the INMR03 of a partitioned data set.
// A damaged header is a failure with its message (severity 16).
[[nodiscard]] Status readUnloadHeader(XmitFile& file, DataSetEntry& entry);

}  // namespace opl
