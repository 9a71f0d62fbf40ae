/*
 * Turns single-byte page text into UTF-8 for output, and brings typed names or text of unknown
 * encoding into a form the program can use. The page conversion and the repair of malformed input
 * both write through appendUtf8, so a replacement character comes out the same from either. The
 * active pages are only read, and nothing is kept between calls.
 */
#include "codepage/utf8_text.h"

#include "codepage/code_page_catalogue.h"
#include "codepage/active_code_pages.h"

namespace opl {

void appendUtf8(std::string& out, char32_t c) {
    // Replaced before the length is chosen, so a surrogate or too large value takes the three-byte
    // branch and gives EF BF BD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string asciiTextToUtf8(const ActiveCodePages& pages, std::string_view text) {
    const CodePageEntry* page = findCodePageEntry(pages.asciiCodePage);
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        char32_t c = b;  // without a table of the page the byte stands for itself (ISO 8859-1)
        if (page != nullptr && page->toUnicode != nullptr) {
            // A nonzero mask entry wins over the table: the byte counts as having no character
            // even where toUnicode holds one.
            const bool masked = page->subsetMask != nullptr && page->subsetMask[b] != 0;
            c = masked ? char32_t{NO_CHARACTER} : char32_t{page->toUnicode[b]};
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string reportText(const ActiveCodePages& pages, std::string_view text) {
    return pages.utf8 ? asciiTextToUtf8(pages, text) : std::string(text);
}

bool isShownInDump(char32_t c) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0xFFFD || c == 0xFEFF || c == 0x3000) return false;
    // Spaces of other widths, zero-width and direction marks and line separators would leave gaps
    // in the column or disturb its layout.
    if ((c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F)) return false;
    return true;
}

std::string typedMemberName(const ActiveCodePages& pages, const char* typed) {
    std::string out;
    if (!pages.utf8) return typed;
    for (const char* p = typed; *p != '\0'; ++p) {
        const auto b = static_cast<std::uint8_t>(p[0]);
        const auto next = static_cast<std::uint8_t>(p[1]);
        // On the last byte `next` is the terminating zero, which fails the continuation test, so
        // the loop never steps past the end.
        if ((b == 0xC2 || b == 0xC3) && (next & 0xC0) == 0x80) {
            // For example C3 A9 gives (3 << 6) | 0x29 = E9.
            out.push_back(static_cast<char>(((b & 0x03) << 6) | (next & 0x3F)));
            ++p;
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

std::string wellFormedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        std::size_t n = 0;
        char32_t c = 0, minimum = 0;
        if (b < 0x80) n = 1, c = b;
        else if ((b & 0xE0) == 0xC0) n = 2, c = b & 0x1F, minimum = 0x80;
        else if ((b & 0xF0) == 0xE0) n = 3, c = b & 0x0F, minimum = 0x800;
        else if ((b & 0xF8) == 0xF0) n = 4, c = b & 0x07, minimum = 0x10000;
        // n stays 0 for a stray continuation byte or a lead from F8 up.
        bool ok = n != 0 && i + n <= text.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto t = static_cast<std::uint8_t>(text[i + k]);
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80.
        ok = ok && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (ok) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            appendUtf8(out, 0xFFFD);
            // Skips one byte only, so a valid character after a broken lead survives: E2 41 gives
            // U+FFFD and "A".
            ++i;
        }
    }
    return out;
}

}  // namespace opl
