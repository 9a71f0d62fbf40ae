#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "loadmod/load_module_attributes.h"
#include "xmit/xmit_file.h"

namespace opl {

// CESD type codes (the low 4 bits of an entry's type byte).
inline constexpr std::uint8_t CESD_SD = 0;
inline constexpr std::uint8_t CESD_LD = 1;   // label definition: object decks only
inline constexpr std::uint8_t CESD_ER = 2;
inline constexpr std::uint8_t CESD_LR = 3;
inline constexpr std::uint8_t CESD_PC = 4;
inline constexpr std::uint8_t CESD_CM = 5;
inline constexpr std::uint8_t CESD_PR = 6;
inline constexpr std::uint8_t CESD_NULL = 7;
inline constexpr std::uint8_t CESD_WX = 10;
inline constexpr std::uint8_t CESD_SD_QUAD = 13;
inline constexpr std::uint8_t CESD_PC_QUAD = 14;
inline constexpr std::uint8_t CESD_CM_QUAD = 15;

// Section placed in a deck (the ownerEsdid of a section type doubles as this mark).
inline constexpr std::uint16_t CESD_PLACED = 0xFFFF;

// One relocation item: R pointer (2), flag without X'01' (1), address (3), as stored;
// loadmod/rld_flags.h decodes the flag.
struct RldItem {
    std::array<std::uint8_t, 6> raw{};
    std::uint16_t rPointer() const { return static_cast<std::uint16_t>((raw[0] << 8) | raw[1]); }
    std::uint8_t flag() const { return raw[2]; }
    std::uint32_t address() const {
        return (std::uint32_t{raw[3]} << 16) | (std::uint32_t{raw[4]} << 8) | raw[5];
    }
};

// One entry of the composite external symbol dictionary.
struct CesdEntry {
    std::array<std::uint8_t, 16> raw{};  // type byte reduced to its low 4 bits
    std::uint16_t esdid = 0;
    std::uint32_t address = 0;
    std::uint32_t length = 0;       // section types, CM and PR only
    std::uint16_t ownerEsdid = 0;   // LR: the owning section; sections: CESD_PLACED once in a deck
    std::vector<RldItem> rld;       // items whose address constant lies in this section
    std::uint8_t translatorCount = 0;  // 0, 1 or 2
    std::array<std::uint8_t, 30> translator{};  // 2 x 15 bytes
    std::uint8_t identifyLength = 0;  // 0 to 40
    std::array<std::uint8_t, 40> identify{};
    std::vector<std::uint32_t> symCards;  // offsets into symData of the SYM cards of this section

    std::uint8_t type() const { return raw[8]; }
};

// True for the section types: SD, PC, CM and their quadword forms.
inline bool isSectionType(std::uint8_t type) {
    return type == CESD_SD || type == CESD_PC || type == CESD_CM || type == CESD_SD_QUAD ||
           type == CESD_PC_QUAD || type == CESD_CM_QUAD;
}

// One load module in memory. It owns everything it holds.
struct LoadModule {
    std::vector<CesdEntry> cesd;
    std::vector<std::uint8_t> text;  // moduleSize bytes, zero-filled, at load-module addresses
    MemberEntry directoryEntry;
    std::vector<MemberEntry> aliases;
    std::vector<std::uint8_t> symData;  // whole 80-byte SYM card images
    std::vector<std::uint8_t> scatterTable;
    std::vector<std::uint8_t> translateTable;
    std::string dataSetName;
    LoadModuleAttributes attributes;
    std::uint8_t linkEditIdrLength = 0;  // 0, 15 or 19
    std::array<std::uint8_t, 19> linkEditIdr{};
    bool symDistributed = false;
};

}  // namespace opl
