#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "extract/extract_request.h"
#include "xmit/file_handle.h"
#include "xmit/xmit_file.h"

namespace opl {

// One output file being written. Records are framed in the request's format,
// gathered into blocks where the format is blocked and split into segments where
// it is spanned.
struct OutputWriter {
    FileHandle file;
    std::unique_ptr<std::uint8_t[]> staged;  // finished records waiting to be handed to the file in one piece
    std::size_t stagedLength = 0;
    bool staging = false;              // off when the I/O trace shows every write
    std::vector<std::uint8_t> buffer;  // grows on demand up to bufferSize
    std::uint32_t bufferSize = 0;      // the largest block or record the format builds
    std::uint32_t maxData = 0;         // the longest record data accepted
    std::uint32_t fill = 0;            // bytes of the block in use; starts at bdwWidth
    std::uint32_t prefixWidth = 0;     // 0, 2 or 4: length prefix in front of each record
    std::uint32_t bdwWidth = 0;        // 0 or 4: block descriptor
    std::uint32_t lineEndLength = 0;   // text and dump: 1 or 2
    std::uint8_t lineEnd[2] = {};
};

// Creates the output file named by the request's fileName. Returns false on success;
// on failure sets returnCode 12 and the system's error text and returns true.
// `dataSet` may be null (load module output).
bool openOutput(ExtractRequest& request, const DataSetEntry* dataSet, OutputWriter& writer);

// Writes or buffers one record. Returns false on success, true with returnCode and
// message set on failure.
bool writeRecord(ExtractRequest& request, OutputWriter& writer, const std::uint8_t* data, std::uint32_t length);

// Ends the file: a pending block is written unless `failed`; the file is removed when
// `failed` or when finishing it fails. Returns true when finishing the file failed
// (returnCode 12 and the system's error text are then set).
bool closeOutput(ExtractRequest& request, OutputWriter& writer, bool failed);

// For the text and dump forms: makes sure the first `size` bytes of the buffer exist
// and returns them.
std::uint8_t* writerBuffer(OutputWriter& writer, std::uint32_t size);
// Writes the first `length` bytes of the buffer. Returns true on failure (returnCode 12
// and the system's error text set).
bool writeBuffer(ExtractRequest& request, OutputWriter& writer, std::uint32_t length);

}  // namespace opl
