/*
 * Fills the tables that the lines of one output file are made from. Forms other than the dump get
 * the plain translation table and the blank source, then return early. The dump gets a table of
 * printable characters and a ready-made empty line.
 */
#include "output/line_format.h"

#include <cstring>

#include "codepage/utf8_text.h"
#include "codepage/active_code_pages.h"

namespace opl {

namespace {

// The code point of a table entry (length in [0], at most three bytes).
char32_t decodeUtf8(const std::array<std::uint8_t, 4>& code) {
    if (code[0] == 1) return code[1];
    // Two bytes such as X'C2' X'A2' give 2 * 64 + X'22', which is X'A2'.
    if (code[0] == 2) return (char32_t{code[1] & 0x1Fu} << 6) | (code[2] & 0x3Fu);
    return (char32_t{code[1] & 0x0Fu} << 12) | (char32_t{code[2] & 0x3Fu} << 6) | (code[3] & 0x3Fu);
}

}  // namespace

void prepareLineFormat(LineFormat& format, const OutputSettings& settings, ByteView lineEnd) {
    const ActiveCodePages& ctx = *settings.codePages;
    const std::uint8_t* toAscii = ctx.tables.ebcdicToAscii;
    format.utf8 = ctx.utf8;
    if (settings.form != OutputForm::dump) {
        format.table = PreparedTable(toAscii);
        format.blankSource = -1;
        for (int b = 0; b < 256; ++b) {
            if (toAscii[b] != ' ') continue;
            // The first hit stores its byte and a second gives -2, which no later hit can turn
            // back into a byte.
            format.blankSource = format.blankSource == -1 ? b : -2;
        }
        if (format.blankSource < 0) format.blankSource = -1;
        return;
    }
    std::uint8_t shown[256];
    for (int b = 0; b < 256; ++b) shown[b] = toAscii[b] >= 0x21 && toAscii[b] <= 0x7E ? toAscii[b] : ' ';
    format.table = PreparedTable(shown);
    if (format.utf8) {
        for (int b = 0; b < 256; ++b) {
            const auto& code = ctx.ebcdicUtf8[static_cast<std::size_t>(b)];
            format.shownUtf8[static_cast<std::size_t>(b)] =
                isShownInDump(decodeUtf8(code)) ? code : std::array<std::uint8_t, 4>{1, ' ', 0, 0};
        }
    }
    format.perLine = settings.recordLength >= DUMP_WIDE_LRECL ? 32 : 16;
    format.firstBar = format.perLine == 16 ? 49 : 86;
    // With 16 bytes a line the bars stand at 49 and 66; with 32, at 86 and 119, so a two-byte line
    // end gives 122 of the 128 bytes in `empty`.
    const std::uint32_t secondBar = format.firstBar + format.perLine + 1;
    format.lineLength = secondBar + 1 + static_cast<std::uint32_t>(lineEnd.size());
    format.empty.fill(' ');
    format.empty[format.firstBar] = '|';
    format.empty[secondBar] = '|';
    std::memcpy(format.empty.data() + secondBar + 1, lineEnd.data(), lineEnd.size());
}

}  // namespace opl
