#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "common/byte_view.h"
#include "common/result.h"
#include "tape/tape_image.h"
#include "tape/tape_record_reader.h"
#include "xmit/xmit_file.h"

namespace opl {

// The records of a tape's files for XmitFile: one file's records at a time, each file's
// end given as a control record. A position is the int64 that seek takes back: the record's
// block offset with its first byte in the block in the low bits; the file it lies in is the
// last one whose data starts at or before the block.
class TapeRecordSource {
public:
    // With writer threads (OPL_THREADS), a compressed image is inflated ahead on a thread.
    explicit TapeRecordSource(TapeImage& image);
    explicit TapeRecordSource(std::unique_ptr<TapeImage> image);

    TapeImage& image() { return image_; }
    const TapeImage& image() const { return image_; }

    // The data set table of the tape's files; the unloads' headers are read through `file`.
    [[nodiscard]] Result<Transmission> readDataSets(XmitFile& file);

    [[nodiscard]] Status seek(std::int64_t position);
    [[nodiscard]] Result<std::int64_t> nextRecordOffset() const;
    // The next record of the current file, or the control record after its last one.
    [[nodiscard]] Status read(ByteView& record, bool& control);

private:
    [[nodiscard]] Status startFile(const TapeFile& file);

    std::unique_ptr<TapeImage> owned_;
    TapeImage& image_;
    std::optional<TapeRecordReader> reader_;
    const TapeFile* current_ = nullptr;
};

}  // namespace opl
