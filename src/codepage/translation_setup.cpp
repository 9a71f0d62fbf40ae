#include "codepage/translation_setup.h"

#include <cstdint>
#include <cstdlib>

#include "codepage/code_page.h"
#include "codepage/translation_build.h"
#include "common/engine_context.h"
#include "common/string_format.h"

namespace opl {
namespace {

constexpr std::uint32_t DEFAULT_ASCII_CODE_PAGE = 819;
constexpr std::uint32_t DEFAULT_EBCDIC_CODE_PAGE = 1047;

// Decimal digits only, at least one, value 1 to 65535; anything else is no number.
std::optional<std::uint32_t> parseCodePageNumber(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        if (value > 65535) return std::nullopt;  // also keeps the sum from overflowing
    }
    if (value == 0) return std::nullopt;
    return value;
}

// A value that is not a number of the wanted kind is ignored without a message.
std::uint32_t chooseCodePage(const char* variable, std::uint32_t kind, std::uint32_t fallback) {
    const std::optional<std::uint32_t> number = parseCodePageNumber(std::getenv(variable));
    if (number && codePageKind(*number) == kind) return *number;
    return fallback;
}

// The national characters of member names and the letter a must survive.
bool tablesAreCompatible(const TranslationTables& tables) {
    return tables.ebcdicToAscii[0x5B] != 0x1A && tables.ebcdicToAscii[0x7B] != 0x1A &&
           tables.ebcdicToAscii[0x7C] != 0x1A && tables.ebcdicToAscii[0x81] == 0x61;
}

}  // namespace

std::optional<std::string> setupTranslationTables() {
    EngineContext& ctx = engineContext();
    if (ctx.tablesBuilt) return std::nullopt;

    const std::uint32_t asciiNumber =
        chooseCodePage("CODEPAGE_ASCII", CODE_PAGE_ASCII, DEFAULT_ASCII_CODE_PAGE);
    const std::uint32_t ebcdicNumber =
        chooseCodePage("CODEPAGE_EBCDIC", CODE_PAGE_EBCDIC, DEFAULT_EBCDIC_CODE_PAGE);

    std::optional<CodePage> ascii = openCodePage(asciiNumber);
    if (!ascii || ascii->entry->kind != CODE_PAGE_ASCII) {
        return formatText("ORF803E %u is not a valid %s code page number.", asciiNumber, "ASCII");
    }
    std::optional<CodePage> ebcdic = openCodePage(ebcdicNumber);
    if (!ebcdic || ebcdic->entry->kind != CODE_PAGE_EBCDIC) {
        return formatText("ORF803E %u is not a valid %s code page number.", ebcdicNumber, "EBCDIC");
    }

    const TranslationTables built = buildTranslationTables(*ascii, *ebcdic);
    closeCodePage(*ascii);
    closeCodePage(*ebcdic);
    if (!tablesAreCompatible(built)) {
        return formatText("ORF804E ASCII code page %u and EBCDIC code page %u are incompatible.",
                          asciiNumber, ebcdicNumber);
    }
    ctx.tables = built;
    ctx.asciiCodePage = asciiNumber;
    ctx.ebcdicCodePage = ebcdicNumber;
    ctx.tablesBuilt = true;
    return std::nullopt;
}

}  // namespace opl
