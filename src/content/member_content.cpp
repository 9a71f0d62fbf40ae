/*
 * Decides from a sample of the first bytes what a member holds, and gives that kind its listing
 * name and file extension. classifyContent goes from certain signs to estimates: the caller's
 * flags and the INMR01 header first, then the shares of EBCDIC and ASCII text bytes, and libmagic
 * where EBCDIC text has not won. The MIME type it stores for binary content is what
 * contentExtension later looks up.
 */
#include "content/member_content.h"

#include <array>
#include <cstring>
#include <string_view>

#include "content/magic_kind.h"

namespace opl {

namespace {

// "INMR01" in EBCDIC, behind the segment's length and flags bytes.
constexpr std::array<std::uint8_t, 6> INMR01 = {0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF1};
constexpr std::uint8_t CONTROL_FLAG = 0x20;
constexpr std::uint8_t FIRST_FLAG = 0x80;

bool isTransmittedFile(ByteView sample) {
    if (!sample.has(0, 2 + INMR01.size())) return false;
    const std::uint8_t flags = sample.data()[1];
    // Both bits must be set, whatever the other flag bits hold.
    if ((flags & (CONTROL_FLAG | FIRST_FLAG)) != (CONTROL_FLAG | FIRST_FLAG)) return false;
    return std::memcmp(sample.data() + 2, INMR01.data(), INMR01.size()) == 0;
}

bool isAsciiTextByte(std::uint8_t b) { return (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n' || b == '\r' || b == '\f'; }

// A graphic character of the EBCDIC code page: plain ASCII or a Latin-1 letter or sign.
bool isEbcdicTextByte(const TranslationTables& tables, std::uint8_t b) {
    const std::uint8_t a = tables.ebcdicToAscii[b];
    // The gap from X'7F' to X'9F' is left out because DEL and the C1 controls lie there.
    return (a >= 0x20 && a <= 0x7E) || a >= 0xA0;
}

// Rounds down, so 899 of 1000 bytes are 89 per cent and miss a limit of 90.
unsigned percentOf(std::size_t part, std::size_t whole) {
    return whole == 0 ? 0 : static_cast<unsigned>(part * 100 / whole);
}

// Kinds that libmagic guesses for nearly any bytes: they name no format.
bool namesFormat(std::string_view mime) {
    return !mime.starts_with("text/") && mime != "application/octet-stream" && mime != "inode/x-empty" &&
           mime != "application/x-empty";
}

struct Extension {
    std::string_view mime;
    std::string_view extension;
};

// Compared by exact MIME string, which is why a format with two names has two rows.
constexpr Extension EXTENSIONS[] = {
    {"image/jpeg", "jpg"},           {"image/png", "png"},
    {"image/gif", "gif"},            {"image/bmp", "bmp"},
    {"image/x-ms-bmp", "bmp"},       {"image/tiff", "tif"},
    {"image/webp", "webp"},          {"image/svg+xml", "svg"},
    {"application/pdf", "pdf"},      {"application/zip", "zip"},
    {"application/gzip", "gz"},      {"application/x-gzip", "gz"},
    {"application/x-bzip2", "bz2"},  {"application/x-xz", "xz"},
    {"application/x-tar", "tar"},    {"application/x-7z-compressed", "7z"},
    {"application/zstd", "zst"},     {"application/x-compress", "Z"},
    {"application/postscript", "ps"}, {"audio/mpeg", "mp3"},
    {"video/mp4", "mp4"},            {"application/msword", "doc"},
};

}  // namespace

// The order of the tests matters: a load library is never sampled, and a transmitted file is
// recognised even when the packed flag is set.
MemberContent classifyContent(const TranslationTables& tables, ByteView sample, bool packed, bool loadLibrary) {
    if (loadLibrary) return {ContentKind::load, {}};
    if (sample.empty()) return {ContentKind::empty, {}};
    if (isTransmittedFile(sample)) return {ContentKind::xmit, {}};
    if (packed) return {ContentKind::packed, {}};

    // The pad bytes of a short last record are neither text nor binary.
    std::size_t length = sample.size();
    while (length > 0 && sample.data()[length - 1] == 0x00) --length;
    // Nothing but zeros: libmagic gets the untrimmed sample, as the trimmed one would be empty.
    if (length == 0) return {ContentKind::binary, magicMimeType(sample)};
    // Each byte's classes looked up once: bit 0 EBCDIC text, bit 1 ASCII text, bit 2 line feed.
    std::array<std::uint8_t, 256> classes{};
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        // A line feed gets at least 2 + 4 = 6; a byte that is text in both codes gets 3, so it
        // counts towards both shares.
        classes[b] = static_cast<std::uint8_t>((isEbcdicTextByte(tables, byte) ? 1 : 0) | (isAsciiTextByte(byte) ? 2 : 0) |
                                               (byte == '\n' ? 4 : 0));
    }
    std::size_t ebcdic = 0, ascii = 0;
    unsigned seen = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = classes[sample.data()[i]];
        ebcdic += c & 1u;
        ascii += (c >> 1) & 1u;
        seen |= c;
    }
    const bool lineFeed = (seen & 4u) != 0;
    const unsigned ebcdicShare = percentOf(ebcdic, length);
    // Without a line feed the ASCII share counts as 0, so such a sample cannot become ascii.
    const unsigned asciiShare = lineFeed ? percentOf(ascii, length) : 0;
    const bool asciiText = asciiShare >= ASCII_TEXT_PERCENT;
    // A tie goes to EBCDIC. With shares of 92 EBCDIC and 96 ASCII the sample is not taken as
    // EBCDIC text; with 96 and 96 it is.
    if (ebcdicShare >= EBCDIC_TEXT_PERCENT && !(asciiText && asciiShare > ebcdicShare)) return {ContentKind::text, {}};
    std::string mime = magicMimeType(sample);
    // A format that libmagic names outranks the ASCII share: a PDF made up of printable lines
    // stays binary and keeps its MIME type.
    if (!namesFormat(mime) && asciiText) return {ContentKind::ascii, {}};
    return {ContentKind::binary, std::move(mime)};
}

const char* contentName(ContentKind kind) {
    switch (kind) {
        case ContentKind::text: return "text";
        case ContentKind::ascii: return "ascii";
        case ContentKind::xmit: return "xmit";
        case ContentKind::binary: return "binary";
        case ContentKind::packed: return "packed";
        case ContentKind::load: return "load";
        case ContentKind::empty: return "empty";
    }
    // Reached only by a value outside the enumeration.
    return "binary";
}

std::string contentExtension(const MemberContent& content) {
    switch (content.kind) {
        case ContentKind::xmit: return "xmi";
        case ContentKind::binary:
            for (const Extension& e : EXTENSIONS)
                if (content.mime == e.mime) return std::string(e.extension);
            return "bin";
        default: return "txt";
    }
}

}  // namespace opl
