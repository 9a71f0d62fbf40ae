#pragma once
#include <cstdint>

#include "common/byte_view.h"
#include "common/result.h"

namespace opl {

class OutputWriter;

// The dump form.

// The heading line written when the dump file is opened: "Dump of " and the title.
[[nodiscard]] Status writeDumpHeading(OutputWriter& writer);
// One record as a heading and hexadecimal lines; record number 0 is the directory entry.
[[nodiscard]] Status dumpRecord(OutputWriter& writer, ByteView record, std::uint32_t recordNumber);

}  // namespace opl
