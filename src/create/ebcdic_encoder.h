#pragma once
// The characters of workstation text as EBCDIC bytes, through the active code pages: the
// bytes of the ASCII page as the translation tables take them, or, with CODEPAGE_ASCII
// 1208, UTF-8 characters through the EBCDIC page's own table. A character that the pages
// cannot carry has no byte; the caller refuses it or puts the substitute in its place.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "codepage/active_code_pages.h"
#include "codepage/table_translation.h"
#include "common/result.h"

namespace opl {

class EbcdicEncoder {
public:
    // From the code pages the set-up chose.
    [[nodiscard]] static Result<EbcdicEncoder> fromCodePages(const ActiveCodePages& pages);

    bool readsUtf8() const { return utf8_; }
    std::optional<std::uint8_t> fromByte(std::uint8_t ascii) const;
    std::optional<std::uint8_t> fromCodePoint(char32_t codePoint) const;
    std::uint8_t substitute() const { return 0x3F; }
    std::uint32_t ebcdicCodePage() const { return ebcdicNumber_; }

    // The bytes that stand for one character by themselves (neither part of a UTF-8
    // sequence nor without an EBCDIC byte), translated whole lines at a time through
    // directTable(); tab, CR and LF are never among them, the line builder handles those.
    bool isDirect(std::uint8_t b) const { return direct_[b] != 0; }
    const PreparedTable& directTable() const { return *directTable_; }
    // Every byte but tab and LF has a byte of its own in directTable(), a CR too (one
    // inside a line is a character): only tabs and a line's last CR need looking at.
    bool allDirect() const { return allDirect_; }

private:
    bool utf8_ = false;
    std::uint32_t ebcdicNumber_ = 1047;
    std::array<std::int16_t, 256> byteTable_{};  // -1: no character
    std::vector<std::int16_t> codePointTable_;    // by code point; -1: none
    std::array<std::uint8_t, 256> direct_{};
    std::shared_ptr<const PreparedTable> directTable_;
    bool allDirect_ = false;
};

}  // namespace opl
