#pragma once
#include <array>
#include <cstdint>

#include "xmit/xmit_file.h"

namespace opl {

// The load-module fields of a directory entry.
struct LoadModuleAttributes {
    std::uint32_t moduleSize = 0;
    std::uint32_t entryPoint = 0;
    std::uint32_t scatterTableLength = 0;
    std::uint32_t translateTableLength = 0;
    std::uint8_t authorizationCode = 0;
    std::array<std::uint8_t, 4> ssi{};
    std::uint8_t amode = 0;  // 0 = 24, 1 = 64, 2 = 31, 3 = ANY
    bool acPresent = false;
    bool ssiPresent = false;
    bool rmodeAny = false;
    bool refreshable = false;
    bool reentrant = false;
    bool reusable = false;
    bool test = false;
    bool onlyLoadable = false;
    bool overlay = false;
    bool scatter = false;
    bool notExecutable = false;
    bool notEditable = false;
    bool pageAlign = false;
    bool programObject = false;
    // The flags announce a section (scatter, SSI or authorization code) that lies beyond
    // the entry's user data; acPresent and ssiPresent are then cleared for what is missing.
    bool sectionsMissing = false;
};

// Pure decoding of the entry's bytes; nothing beyond 12 + 2 x halfwords of user data is read,
// and missing bytes count as zero.
LoadModuleAttributes decodeLoadModuleAttributes(const MemberEntry& entry);

}  // namespace opl
