#pragma once
// Cuts logical records into the segments of a transmitted file and the stream into 80-byte
// cards: every record starts a new segment, segments are 255 bytes except a record's last,
// and the last card is padded with EBCDIC blanks as TSO TRANSMIT pads it.
#include <cstdint>
#include <functional>
#include <vector>

#include "common/byte_view.h"
#include "common/result.h"

namespace opl {

inline constexpr std::size_t SEGMENT_MAX = 255;  // length byte included
inline constexpr std::size_t CARD_LENGTH = 80;
inline constexpr std::uint8_t CARD_PAD = 0x40;

class SegmentWriter {
public:
    using Output = std::function<Status(ByteView)>;
    explicit SegmentWriter(Output output) : output_(std::move(output)) {}

    // One logical record; a control record must fit one segment (253 bytes), as the
    // readers of the format expect.
    [[nodiscard]] Status writeRecord(ByteView data, bool control);
    // Pads the last card and hands over what is left.
    [[nodiscard]] Status finish();

    std::uint64_t bytesWritten() const { return written_; }

private:
    [[nodiscard]] Status emit(ByteView bytes);

    Output output_;
    std::vector<std::uint8_t> segment_;
    std::uint64_t written_ = 0;
};

}  // namespace opl
