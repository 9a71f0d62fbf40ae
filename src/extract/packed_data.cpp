/*
 * Recognises a member whose records carry a packed control-byte stream, and expands it into
 * records of the original length. isPackedMember checks the header and the LRECL range, and
 * expandPackedMember relies on both. The expansion keeps one position in the input record and one
 * in the output record; input is refilled whenever it runs out, in the middle of an output record
 * or of a literal run. An output record is written when it is full or when the stream ends partway
 * through it.
 */
#include "extract/packed_data.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "codepage/active_code_pages.h"
#include "output/output_writer.h"

namespace opl {

namespace {

constexpr std::uint32_t SMALLEST_PACKED_LRECL = 16;
// Also the size of the input and output buffers, so an LRECL above it must never reach
// expandPackedMember.
constexpr std::uint32_t LARGEST_PACKED_LRECL = 256;
constexpr std::uint8_t EBCDIC_BLANK = 0x40;
constexpr std::uint8_t CONTROL_REPEAT = 0x7A;
// X'82' announces 3 literal bytes and X'FE' 127. Below X'80', each value but X'7A' is a run of b +
// 1 blanks: X'04' gives 5.
constexpr std::uint8_t CONTROL_LITERAL = 0x80;  // and above: a literal run of b - X'7F' bytes
constexpr std::uint8_t CONTROL_END = 0xFF;

std::uint8_t ebcdicF(const TranslationTables& tables) { return tables.asciiToEbcdic[static_cast<std::uint8_t>('F')]; }

// The input side of the stream: the current record, copied so that every offset below
// LRECL can be read whatever the record's length.
struct PackedInput {
    std::array<std::uint8_t, LARGEST_PACKED_LRECL> bytes{};
    std::uint32_t lrecl = 0;
    std::uint32_t prefix = 0;
    std::uint32_t p = 0;

    void take(ByteView record) {
        // Blanks first, so that a short record does not show bytes left from the one before.
        // `lrecl` must be set by now, as it limits the copy.
        bytes.fill(EBCDIC_BLANK);
        const std::size_t n = std::min<std::size_t>(record.size(), lrecl);
        if (n != 0) std::memcpy(bytes.data(), record.data(), n);
    }
};

enum class Step { more, end, failed };

// Moves on to the next stored record of the member.
Step nextInput(MemberRecordReader& reader, PackedInput& in, PackedExpansion& expansion) {
    Result<MemberRecord> next = reader.next();
    if (next.failed()) {
        expansion.status = next.status();
        // Lets the caller tell a failed read from a failed write, as both come back in `status`.
        expansion.inMemberData = true;
        return Step::failed;
    }
    if (next.value().endOfMember) return Step::end;
    in.take(next.value().data);
    // The prefix bytes at the start of each record are not part of the stream.
    in.p = in.prefix;
    return Step::more;
}

}  // namespace

bool isPackedMember(const TranslationTables& tables, const DataSetEntry& dataSet, ByteView record) {
    if (recordFormatLetter(dataSet) != 'F') return false;
    // Compared as signed values, so that a negative LRECL is refused before the cast below.
    if (dataSet.lrecl < static_cast<std::int32_t>(SMALLEST_PACKED_LRECL) ||
        dataSet.lrecl > static_cast<std::int32_t>(LARGEST_PACKED_LRECL))
        return false;
    if (record.size() < 8 || record.u8(0) != 0x00) return false;
    const auto lrecl = static_cast<std::uint32_t>(dataSet.lrecl);
    const bool formA = record.u8(1) == 0x01 && record.u8(2) == EBCDIC_BLANK && record.u8(3) == ebcdicF(tables) &&
                       record.u16(6) == lrecl;
    // The second form has the letter and the length 2 bytes further on than the first;
    // expandPackedMember treats these 2 bytes as a prefix.
    const bool formB = record.u8(5) == ebcdicF(tables) && record.u16(8) == lrecl;
    return formA || formB;
}

PackedExpansion expandPackedMember(const TranslationTables& tables, std::uint32_t lrecl, ByteView firstRecord, MemberRecordReader& reader,
                                   OutputWriter& writer) {
    PackedExpansion expansion;
    PackedInput in;
    in.lrecl = lrecl;
    in.prefix = firstRecord.u8(3) == ebcdicF(tables) ? 0 : 2;
    in.take(firstRecord);
    // The stream starts behind the 8 header bytes, at offset 8 or 10, which is inside the record
    // as LRECL is at least 16.
    in.p = in.prefix + 8;

    std::array<std::uint8_t, LARGEST_PACKED_LRECL> out{};
    bool ended = false;
    // The filler test is made once for each output record. With LRECL 80, a blank at offset 75 to
    // 79 moves p to 80 or more, and the next record is then read before another byte is used.
    while (!ended) {
        // A record's last few bytes, when they start with a blank, are filler.
        if (in.p < lrecl && in.p + 5 >= lrecl && in.bytes[in.p] == EBCDIC_BLANK) in.p += 5;
        std::uint32_t o = 0;
        std::uint32_t literal = 0;
        while (o < lrecl && !ended) {
            if (in.p >= lrecl) {
                const Step step = nextInput(reader, in, expansion);
                if (step == Step::failed) return expansion;
                if (step == Step::end) {
                    // A member that ends without an end mark is no failure: what has been gathered
                    // is still written below.
                    ended = true;
                    break;
                }
            }
            if (literal > 0) {
                // With 10 literal bytes due and 4 left in the input record, 4 are copied, the next
                // record is read, and 6 follow. Both positions are below lrecl here, so n is at
                // least 1 and the loop moves on.
                const std::uint32_t n = std::min({literal, lrecl - in.p, lrecl - o});
                std::memcpy(out.data() + o, in.bytes.data() + in.p, n);
                literal -= n;
                in.p += n;
                o += n;
                continue;
            }
            const std::uint8_t b = in.bytes[in.p++];
            // Must come before the literal test, which X'FF' would pass too.
            if (b == CONTROL_END) {
                ended = true;
            } else if (b >= CONTROL_LITERAL) {
                literal = b - 0x7Fu;
            } else if (b == CONTROL_REPEAT) {
                bool haveCount = false;
                std::uint32_t count = 0;
                if (in.p < lrecl) {
                    count = in.bytes[in.p++];
                    haveCount = true;
                }
                // The count and the character may each lie in the next record. If X'7A' was the
                // last byte, both are taken from there; if the count was the last byte, only the
                // character is.
                if (in.p >= lrecl) {
                    const Step step = nextInput(reader, in, expansion);
                    if (step == Step::failed) return expansion;
                    if (step == Step::end) {
                        ended = true;
                        break;
                    }
                }
                if (!haveCount) count = in.bytes[in.p++];
                const std::uint8_t c = in.bytes[in.p++];
                // A count of 0 means one character. A run is cut at the end of the output record:
                // a count of 9 with 4 positions left stores 4, and the rest is not carried over.
                const std::uint32_t n = std::min(count + 1, lrecl - o);
                std::memset(out.data() + o, c, n);
                o += n;
            } else {
                const std::uint32_t n = std::min(b + 1u, lrecl - o);
                std::memset(out.data() + o, EBCDIC_BLANK, n);
                o += n;
            }
        }
        // When the end comes right after a full record, o is 0 and no blank record is added.
        if (o > 0) {
            std::memset(out.data() + o, EBCDIC_BLANK, lrecl - o);
            if (Status written = writer.writeRecord(ByteView(out.data(), lrecl)); written.failed()) {
                expansion.status = std::move(written);
                return expansion;
            }
            ++expansion.records;
        }
    }
    return expansion;
}

}  // namespace opl
