/*
 * Turns records of an EBCDIC code page into UTF-8 lines by lookup alone: one table entry per byte
 * value is built first, so the page is open only during the building.
 */
#include "record_text.h"

#include "codepage/code_page.h"
#include "codepage/utf8_text.h"
#include "common/string_format.h"

namespace pelmor {

opl::Result<RecordText> RecordText::forCodePage(std::uint32_t number) {
    // A page of another kind was opened all the same, so it is closed before the failure is
    // returned.
    std::optional<opl::CodePage> page = opl::openCodePage(number);
    if (!page || page->entry->kind != opl::CODE_PAGE_EBCDIC) {
        if (page) opl::closeCodePage(*page);
        return opl::Failure{opl::RC_DAMAGED,
                            opl::formatText("ORF803E %u is not a valid %s code page number.", number, "EBCDIC")};
    }
    RecordText text;
    for (std::size_t b = 0; b < 256; ++b) {
        std::string encoded;
        // A code point up to U+FFFF takes at most three bytes, which fit behind the length.
        opl::appendUtf8(encoded, page->toUnicode[b]);
        text.codePoint_[b] = page->toUnicode[b];
        text.utf8_[b][0] = static_cast<std::uint8_t>(encoded.size());
        for (std::size_t k = 0; k < encoded.size(); ++k) text.utf8_[b][k + 1] = static_cast<std::uint8_t>(encoded[k]);
    }
    opl::closeCodePage(*page);
    return text;
}

void RecordText::appendLine(std::string& text, opl::ByteView record, bool strip) const {
    std::size_t length = record.size();
    // A record of blanks only becomes an empty line.
    if (strip)
        while (length > 0 && codePoint_[record.data()[length - 1]] <= 0x20) --length;
    for (std::size_t i = 0; i < length; ++i) {
        const auto& encoded = utf8_[record.data()[i]];
        text.append(reinterpret_cast<const char*>(encoded.data() + 1), encoded[0]);
    }
    text.push_back('\n');
}

}  // namespace pelmor
