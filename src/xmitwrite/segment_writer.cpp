/*
 * Splits each logical record into segments with a length byte and a flags byte, and counts all
 * output so that finish can complete the last card. finish comes after the last record, since its
 * padding goes straight into the stream.
 */
#include "xmitwrite/segment_writer.h"

#include <algorithm>

namespace opl {

Status SegmentWriter::emit(ByteView bytes) {
    written_ += bytes.size();
    return output_(bytes);
}

Status SegmentWriter::writeRecord(ByteView data, bool control) {
    const std::size_t room = SEGMENT_MAX - 2;
    if (control && data.size() > room)
        return Status::failure(RC_REFUSED, "A control record of " + std::to_string(data.size()) + " bytes does not fit one segment");
    // A segment carries at least one byte: an empty record has no form.
    if (data.empty()) return Status::failure(RC_REFUSED, "An empty logical record cannot be written");
    std::size_t at = 0;
    do {
        // 600 bytes become parts of 253, 253 and 94, with length bytes 255, 255 and 96 and flags
        // 80, 00 and 40 in hex.
        const std::size_t n = std::min(room, data.size() - at);
        const bool first = at == 0, last = at + n == data.size();
        segment_.clear();
        segment_.push_back(static_cast<std::uint8_t>(n + 2));
        segment_.push_back(static_cast<std::uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | (control ? 0x20 : 0)));
        segment_.insert(segment_.end(), data.data() + at, data.data() + at + n);
        if (Status s = emit(ByteView(segment_.data(), segment_.size())); s.failed()) return s;
        at += n;
    } while (at < data.size());
    return Status::success();
}

Status SegmentWriter::finish() {
    // After 200 bytes, 40 lie in the last card and 40 pads follow; a full card gets none.
    const std::size_t partial = static_cast<std::size_t>(written_ % CARD_LENGTH);
    if (partial == 0) return Status::success();
    segment_.assign(CARD_LENGTH - partial, CARD_PAD);
    return emit(ByteView(segment_.data(), segment_.size()));
}

}  // namespace opl
