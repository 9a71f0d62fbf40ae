/*
 * Chooses an ASCII and an EBCDIC code page from the environment, builds the tables between them
 * and a UTF-8 form of each EBCDIC byte, and stores them in the caller's ActiveCodePages.
 * Everything is made in locals and copied over only after the last check, so a failure leaves the
 * caller's settings as they were. Once a set-up has succeeded, further calls on the same object
 * return at once.
 */
#include "codepage/translation_setup.h"

#include <cstdint>
#include <cstdlib>

#include "codepage/code_page.h"
#include "codepage/translation_build.h"
#include "codepage/utf8_text.h"
#include "codepage/active_code_pages.h"
#include "common/string_format.h"

namespace opl {
namespace {

constexpr std::uint32_t DEFAULT_ASCII_CODE_PAGE = 819;
constexpr std::uint32_t DEFAULT_EBCDIC_CODE_PAGE = 1047;
// UTF-8 is no single-byte page: its tables are those of ISO 8859-1, whose 256 characters
// are the first 256 of Unicode.
constexpr std::uint32_t UTF8_CODE_PAGE = 1208;
constexpr std::uint32_t UTF8_TABLE_PAGE = 819;

// Decimal digits only, at least one, value 1 to 65535; anything else is no number.
std::optional<std::uint32_t> parseCodePageNumber(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        // Leading zeros change nothing: "0819" gives 819.
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        if (value > 65535) return std::nullopt;  // also keeps the sum from overflowing
    }
    if (value == 0) return std::nullopt;
    return value;
}

// A value that is not a number of the wanted kind is ignored without a message.
std::uint32_t chooseCodePage(const char* variable, std::uint32_t kind, std::uint32_t fallback) {
    const std::optional<std::uint32_t> number = parseCodePageNumber(std::getenv(variable));
    // CODEPAGE_ASCII=1047 names an EBCDIC page, so the fallback 819 is taken. A catalogue row
    // without a table does pass here; openCodePage then yields nothing, and the set-up ends with
    // ORF803E.
    if (number && codePageKind(*number) == kind) return *number;
    return fallback;
}

// The national characters of member names and the letter a must survive.
bool tablesAreCompatible(const TranslationTables& tables) {
    // X'1A' is the ASCII substitution byte, so a national character that maps to it has no
    // counterpart. Any other target will do for those three, while the letter a must arrive
    // exactly as X'61'.
    return tables.ebcdicToAscii[0x5B] != 0x1A && tables.ebcdicToAscii[0x7B] != 0x1A &&
           tables.ebcdicToAscii[0x7C] != 0x1A && tables.ebcdicToAscii[0x81] == 0x61;
}

Failure unusable(std::string message) { return Failure{RC_DAMAGED, std::move(message)}; }

}  // namespace

Status setupTranslationTables(ActiveCodePages& ctx) {
    if (ctx.tablesBuilt) return Status::success();

    // An unset or malformed variable gives an empty optional, which equals no number.
    const bool utf8 = parseCodePageNumber(std::getenv("CODEPAGE_ASCII")) == UTF8_CODE_PAGE;
    const std::uint32_t asciiNumber =
        utf8 ? UTF8_TABLE_PAGE : chooseCodePage("CODEPAGE_ASCII", CODE_PAGE_ASCII, DEFAULT_ASCII_CODE_PAGE);
    const std::uint32_t ebcdicNumber =
        chooseCodePage("CODEPAGE_EBCDIC", CODE_PAGE_EBCDIC, DEFAULT_EBCDIC_CODE_PAGE);

    std::optional<CodePage> ascii = openCodePage(asciiNumber);
    if (!ascii || ascii->entry->kind != CODE_PAGE_ASCII) {
        return unusable(formatText("ORF803E %u is not a valid %s code page number.", asciiNumber, "ASCII"));
    }
    std::optional<CodePage> ebcdic = openCodePage(ebcdicNumber);
    if (!ebcdic || ebcdic->entry->kind != CODE_PAGE_EBCDIC) {
        return unusable(formatText("ORF803E %u is not a valid %s code page number.", ebcdicNumber, "EBCDIC"));
    }

    const TranslationTables built = buildTranslationTables(*ascii, *ebcdic);
    std::array<std::array<std::uint8_t, 4>, 256> ebcdicUtf8{};
    for (std::size_t b = 0; b < 256; ++b) {
        std::string encoded;
        // A 16-bit code point takes at most three bytes in UTF-8, so length and bytes fit the four
        // places: U+00E9 is kept as 2, C3, A9, 0. This has to happen before the page is closed,
        // which empties it.
        appendUtf8(encoded, ebcdic->toUnicode[b]);
        ebcdicUtf8[b][0] = static_cast<std::uint8_t>(encoded.size());
        for (std::size_t k = 0; k < encoded.size(); ++k) ebcdicUtf8[b][k + 1] = static_cast<std::uint8_t>(encoded[k]);
    }
    closeCodePage(*ascii);
    closeCodePage(*ebcdic);
    if (!tablesAreCompatible(built)) {
        // Names 1208 when that was asked for, not the 819 that stands in for it.
        return unusable(formatText("ORF804E ASCII code page %u and EBCDIC code page %u are incompatible.",
                                   utf8 ? UTF8_CODE_PAGE : asciiNumber, ebcdicNumber));
    }
    ctx.tables = built;
    // Under UTF-8 this holds 819; only the utf8 flag tells the two apart.
    ctx.asciiCodePage = asciiNumber;
    ctx.ebcdicCodePage = ebcdicNumber;
    ctx.utf8 = utf8;
    ctx.ebcdicUtf8 = ebcdicUtf8;
    ctx.tablesBuilt = true;
    return Status::success();
}

}  // namespace opl
