#pragma once
#include <cstdint>

#include "extract/extract_request.h"
#include "extract/output_writer.h"
#include "xmit/xmit_file.h"

namespace opl {

// The dump form. Each returns true on failure with returnCode and message set.

// The heading line written when the dump file is opened.
bool writeDumpHeading(ExtractRequest& request, OutputWriter& writer, const DataSetEntry* dataSet);
// One record as a heading and hexadecimal lines; record number 0 is the directory entry.
bool dumpRecord(ExtractRequest& request, OutputWriter& writer, const std::uint8_t* data, std::uint32_t length,
                std::uint32_t recordNumber);
// A member's directory entry; does nothing unless the extract type is dump.
bool writeDirectoryEntry(ExtractRequest& request, OutputWriter& writer, const std::uint8_t* entry,
                         std::uint32_t length);

}  // namespace opl
