#pragma once
#include <cstdint>
#include <string>

#include "codepage/translation_tables.h"
#include "common/byte_view.h"

namespace opl {

// What a member or sequential data set holds, told from its first records.
enum class ContentKind { text, ascii, xmit, binary, packed, load, empty };

struct MemberContent {
    ContentKind kind = ContentKind::empty;
    std::string mime;  // binary only: libmagic's MIME type
};

// How much of the first records the decision looks at.
inline constexpr std::size_t CONTENT_SAMPLE_BYTES = 1024;

// Shares of text bytes (in per cent) from which a sample is text.
inline constexpr unsigned EBCDIC_TEXT_PERCENT = 90;
inline constexpr unsigned ASCII_TEXT_PERCENT = 95;

// Decides the content from the first records joined (at most CONTENT_SAMPLE_BYTES of
// them). `packed` tells that the first record carries a packed header, `loadLibrary` that
// the data set is a load library. EBCDIC text is judged through the active code page.
MemberContent classifyContent(const TranslationTables& tables, ByteView sample, bool packed, bool loadLibrary);

// Whether `-type auto` writes the content as the records' bytes (else as text lines).
inline bool writesBytes(ContentKind kind) {
    return kind == ContentKind::ascii || kind == ContentKind::xmit || kind == ContentKind::binary;
}

// The bytes that pad the last record of ASCII text uploaded in binary: X'00', or a blank
// in either code; -type auto leaves them out.
inline bool isAsciiPadByte(std::uint8_t b) { return b == 0x00 || b == 0x20 || b == 0x40; }

// The name in listings: "text", "ascii", "xmit", "binary", "packed", "load", "empty".
const char* contentName(ContentKind kind);

// The file name extension of the content, without the dot: "txt" for text, ascii, packed
// and load (the report), "xmi", the binary kind's usual one, "bin" for any other.
std::string contentExtension(const MemberContent& content);

}  // namespace opl
