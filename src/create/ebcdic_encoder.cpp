#include "create/ebcdic_encoder.h"

#include "codepage/code_page.h"
#include "codepage/active_code_pages.h"

namespace opl {

Result<EbcdicEncoder> EbcdicEncoder::fromCodePages(const ActiveCodePages& ctx) {
    EbcdicEncoder e;
    e.utf8_ = ctx.utf8;
    e.ebcdicNumber_ = ctx.ebcdicCodePage;
    std::optional<CodePage> ebcdic = openCodePage(ctx.ebcdicCodePage);
    std::optional<CodePage> ascii = openCodePage(ctx.utf8 ? 819 : ctx.asciiCodePage);
    if (!ebcdic || !ascii)
        return Result<EbcdicEncoder>::failure(RC_REFUSED, "The code pages of the translation have no published tables");
    // Only characters that the EBCDIC page holds itself: its table read backwards.
    e.codePointTable_.assign(ebcdic->maxCodePoint + 1, -1);
    for (std::size_t b = 0; b < 256; ++b) {
        const std::uint16_t u = ebcdic->toUnicode[b];
        if (u != NO_CHARACTER && u < e.codePointTable_.size() && e.codePointTable_[u] < 0)
            e.codePointTable_[u] = static_cast<std::int16_t>(b);
    }
    // A byte of the ASCII page goes through the active table, as the extract's way back
    // goes through its partner, when its character exists on both sides.
    for (std::size_t b = 0; b < 256; ++b) {
        const std::uint16_t u = ascii->toUnicode[b];
        const bool carried = u != NO_CHARACTER && u < e.codePointTable_.size() && e.codePointTable_[u] >= 0;
        e.byteTable_[b] = carried ? static_cast<std::int16_t>(ctx.tables.asciiToEbcdic[b]) : std::int16_t{-1};
    }
    std::array<std::uint8_t, 256> direct{};
    e.allDirect_ = !e.utf8_;
    for (std::size_t b = 0; b < 256; ++b) {
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        const std::optional<std::uint8_t> one = e.utf8_ ? (b < 0x80 ? e.fromCodePoint(byte) : std::nullopt) : e.fromByte(byte);
        const bool control = b == '\t' || b == '\r' || b == '\n';
        e.direct_[b] = one && !control ? 1 : 0;
        direct[b] = one.value_or(0);
        if (!one && b != '\t' && b != '\n') e.allDirect_ = false;  // a CR inside a line is a character
    }
    e.directTable_ = std::make_shared<const PreparedTable>(direct.data());
    closeCodePage(*ebcdic);
    closeCodePage(*ascii);
    return e;
}

std::optional<std::uint8_t> EbcdicEncoder::fromByte(std::uint8_t ascii) const {
    if (byteTable_[ascii] < 0) return std::nullopt;
    return static_cast<std::uint8_t>(byteTable_[ascii]);
}

std::optional<std::uint8_t> EbcdicEncoder::fromCodePoint(char32_t c) const {
    if (c >= codePointTable_.size() || codePointTable_[c] < 0) return std::nullopt;
    return static_cast<std::uint8_t>(codePointTable_[c]);
}

}  // namespace opl
