#pragma once
#include "common/byte_view.h"
#include "common/result.h"
#include "tape/tape_image.h"

namespace opl {

// What a file on a tape holds, told from its first record.
enum class TapeContent {
    SEQUENTIAL,   // records of a data set (also an empty file)
    UNLOAD,       // an IEBCOPY unload of a partitioned data set: COPYR1 first
    TRANSMITTED,  // a TSO TRANSMIT file: its cards, the first segment an INMR01 control record
};

const char* tapeContentName(TapeContent content);

// The first record of an IEBCOPY unload: COPYR1, with its ID X'CA6D0F' at bytes 1-3.
// The unload's records on tape are the logical records of the unload in a transmitted
// file (COPYR1, COPYR2, the directory blocks, the member data behind count fields).
bool isUnloadFirstRecord(ByteView record);
// The first card of a transmitted file: a segment with the control flag holding INMR01.
bool isTransmittedFirstRecord(ByteView record);

// Reads the file's first record to tell; damage there is the reader's failure.
[[nodiscard]] Result<TapeContent> identifyTapeFile(TapeImage& image, const TapeFile& file);

}  // namespace opl
