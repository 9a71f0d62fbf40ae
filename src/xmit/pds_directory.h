#pragma once
#include <cstdint>

#include "xmit/xmit_file.h"

namespace opl {

// The data set with its directory read (on the first call only), or null with the
// reason in the file's message. A null file gives null without a message.
DataSetEntry* getDirectory(XmitFile* file, std::uint32_t dataSetNumber);

}  // namespace opl
