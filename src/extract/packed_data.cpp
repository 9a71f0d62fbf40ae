#include "extract/packed_data.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/big_endian.h"
#include "common/engine_context.h"
#include "extract/extract_output.h"
#include "extract/extract_state.h"
#include "output/output_writer.h"

namespace opl {

namespace {

constexpr std::uint32_t SMALLEST_PACKED_LRECL = 16;
constexpr std::uint32_t LARGEST_PACKED_LRECL = 256;
constexpr std::uint8_t EBCDIC_BLANK = 0x40;
constexpr std::uint8_t CONTROL_REPEAT = 0x7A;
constexpr std::uint8_t CONTROL_LITERAL = 0x80;  // and above: a literal run of b - X'7F' bytes
constexpr std::uint8_t CONTROL_END = 0xFF;

std::uint8_t ebcdicF() { return asciiToEbcdic('F'); }

// The input side of the stream: the current record, copied so that every offset below
// LRECL can be read whatever the record's length.
struct PackedInput {
    std::array<std::uint8_t, LARGEST_PACKED_LRECL> bytes{};
    std::uint32_t lrecl = 0;
    std::uint32_t prefix = 0;
    std::uint32_t p = 0;

    void take(const std::uint8_t* record, std::uint32_t length) {
        bytes.fill(EBCDIC_BLANK);
        std::memcpy(bytes.data(), record, std::min(length, lrecl));
    }
};

enum class Step { more, end, failed };

// Moves on to the next stored record of the member.
Step nextInput(ExtractRequest& request, XmitFile& file, const DataSetEntry& dataSet, MemberRecordReader& reader,
               PackedInput& in) {
    if (nextMemberRecord(request, file, dataSet, reader)) return Step::failed;
    if (reader.status == READER_END) return Step::end;
    in.take(reader.record, reader.length);
    in.p = in.prefix;
    return Step::more;
}

}  // namespace

bool isPackedMember(const ExtractRequest& request, const DataSetEntry& dataSet, const std::uint8_t* record,
                    std::uint32_t length) {
    if (request.extractType != EXTRACT_TEXT || recordFormatLetter(dataSet) != 'F') return false;
    if (dataSet.lrecl < static_cast<std::int32_t>(SMALLEST_PACKED_LRECL) ||
        dataSet.lrecl > static_cast<std::int32_t>(LARGEST_PACKED_LRECL))
        return false;
    if (length < 8 || record[0] != 0x00) return false;
    const auto lrecl = static_cast<std::uint32_t>(dataSet.lrecl);
    const bool formA = record[1] == 0x01 && record[2] == EBCDIC_BLANK && record[3] == ebcdicF() &&
                       getBE16(record + 6) == lrecl;
    const bool formB = length >= 10 && record[5] == ebcdicF() && getBE16(record + 8) == lrecl;
    return formA || formB;
}

bool expandPackedMember(ExtractRequest& request, XmitFile& file, const DataSetEntry& dataSet,
                        MemberRecordReader& reader, OutputWriter& writer) {
    PackedInput in;
    in.lrecl = static_cast<std::uint32_t>(dataSet.lrecl);
    in.prefix = reader.length > 3 && reader.record[3] == ebcdicF() ? 0 : 2;
    in.take(reader.record, reader.length);
    in.p = in.prefix + 8;
    const std::uint32_t lrecl = in.lrecl;

    std::array<std::uint8_t, LARGEST_PACKED_LRECL> out{};
    bool ended = false;
    while (!ended) {
        // A record's last few bytes, when they start with a blank, are filler.
        if (in.p < lrecl && in.p + 5 >= lrecl && in.bytes[in.p] == EBCDIC_BLANK) in.p += 5;
        std::uint32_t o = 0;
        std::uint32_t literal = 0;
        while (o < lrecl && !ended) {
            if (in.p >= lrecl) {
                const Step step = nextInput(request, file, dataSet, reader, in);
                if (step == Step::failed) return true;
                if (step == Step::end) {
                    ended = true;
                    break;
                }
            }
            if (literal > 0) {
                const std::uint32_t n = std::min({literal, lrecl - in.p, lrecl - o});
                std::memcpy(out.data() + o, in.bytes.data() + in.p, n);
                literal -= n;
                in.p += n;
                o += n;
                continue;
            }
            const std::uint8_t b = in.bytes[in.p++];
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
                if (in.p >= lrecl) {
                    const Step step = nextInput(request, file, dataSet, reader, in);
                    if (step == Step::failed) return true;
                    if (step == Step::end) {
                        ended = true;
                        break;
                    }
                }
                if (!haveCount) count = in.bytes[in.p++];
                const std::uint8_t c = in.bytes[in.p++];
                const std::uint32_t n = std::min(count + 1, lrecl - o);
                std::memset(out.data() + o, c, n);
                o += n;
            } else {
                const std::uint32_t n = std::min(b + 1u, lrecl - o);
                std::memset(out.data() + o, EBCDIC_BLANK, n);
                o += n;
            }
        }
        if (o > 0) {
            std::memset(out.data() + o, EBCDIC_BLANK, lrecl - o);
            if (Status written = writer.writeRecord(ByteView(out.data(), lrecl)); written.failed()) {
                takeOutputFailure(request, written);
                return true;
            }
            ++request.recordCount;
        }
    }
    return false;
}

}  // namespace opl
