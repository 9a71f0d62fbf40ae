#include "xmit/closing_record.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/byte_view.h"

namespace opl {

namespace {

constexpr std::size_t CARD = 80;
constexpr std::size_t LONGEST_SEGMENT = 255;
// The closing record, the padding of the last card and enough segments in front of it to
// see that the record starts where another one ends.
constexpr std::size_t TAIL_LENGTH = 8 * CARD;
constexpr std::uint8_t INMR06[] = {0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF6};
constexpr std::size_t ID_LENGTH = sizeof INMR06;

bool usableFlags(std::uint8_t flags) { return (flags & 0x0F) == 0; }

// The segment at `at`: its length when it is one (length 3 or more, usable flags, wholly
// inside the first `limit` bytes of the tail), else 0.
std::size_t segmentAt(ByteView tail, std::size_t at, std::size_t limit) {
    const auto length = tail.u8(at), flags = tail.u8(at + 1);
    if (!length || !flags || *length < 3 || !usableFlags(*flags) || at + *length > limit) return 0;
    return *length;
}

// Where the record that starts at `start` ends, when it is an INMR06 control record.
std::optional<std::size_t> closingRecordEnd(ByteView tail, std::size_t start) {
    std::size_t matched = 0;
    for (std::size_t at = start;;) {
        const std::size_t length = segmentAt(tail, at, tail.size());
        if (length == 0) return std::nullopt;
        const std::uint8_t flags = *tail.u8(at + 1);
        if (at == start && (flags & (SEGMENT_FIRST | SEGMENT_CONTROL)) != (SEGMENT_FIRST | SEGMENT_CONTROL))
            return std::nullopt;
        for (std::size_t i = 2; i < length && matched < ID_LENGTH; ++i, ++matched)
            if (*tail.u8(at + i) != INMR06[matched]) return std::nullopt;
        at += length;  // at least 3: the walk ends within the tail
        if ((flags & SEGMENT_LAST) != 0) {
            if (matched < ID_LENGTH) return std::nullopt;
            return at;
        }
    }
}

// Whether segments lead to `to`, the last of them ending a record, from the start of the
// file when the tail is all of it, else from somewhere within one segment of the tail's
// start (a segment must begin there). After a record's last segment the next begins a
// record, behind one zero byte at most, as the reader has it.
bool recordEndsAt(ByteView tail, std::size_t to, bool wholeFile) {
    if (to == 0) return false;
    // leads[q]: the segments from q end a record at `to`. Filled backwards, each from
    // one further on, so that every byte is looked at once.
    std::vector<bool> leads(to, false);
    for (std::size_t q = to; q-- > 0;) {
        const std::size_t length = segmentAt(tail, q, to);
        if (length == 0) continue;
        const std::size_t next = q + length;
        if ((*tail.u8(q + 1) & SEGMENT_LAST) == 0) {
            leads[q] = next < to && leads[next];
            continue;
        }
        const std::size_t begin = next < to && *tail.u8(next) == 0 ? next + 1 : next;
        leads[q] = begin == to || (begin < to && leads[begin] && (*tail.u8(begin + 1) & SEGMENT_FIRST) != 0);
    }
    if (wholeFile) return leads[0];
    const auto reach = static_cast<std::ptrdiff_t>(std::min(LONGEST_SEGMENT, to));
    return std::find(leads.begin(), leads.begin() + reach, true) != leads.begin() + reach;
}

}  // namespace

bool endsWithClosingRecord(XmitFile& file) {
    // A tape image was walked to its end when it was opened: one cut short is refused then.
    if (file.isTape()) return true;
    if (file.fileSize() <= 0) return false;
    const auto size = static_cast<std::uint64_t>(file.fileSize());
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(size, TAIL_LENGTH));
    std::vector<std::uint8_t> bytes(length);
    if (file.readBytesAt(static_cast<std::int64_t>(size - length), bytes.data(), length).failed()) return false;
    const ByteView tail(bytes.data(), bytes.size());
    const bool wholeFile = length == size;
    // The record ends in the last card; what follows it there is padding.
    for (std::size_t start = 0; start < length; ++start) {
        const std::optional<std::size_t> end = closingRecordEnd(tail, start);
        if (end && length - *end < CARD && recordEndsAt(tail, start, wholeFile)) return true;
    }
    return false;
}

}  // namespace opl
