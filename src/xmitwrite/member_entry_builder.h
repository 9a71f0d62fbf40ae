#pragma once
// Directory entries of a source library: the member name in EBCDIC and, when wanted, the
// ISPF statistics that editors keep in the user data (15 halfwords).
//
//   12 version, 13 modification level, 14 flags, 15 seconds of the change (packed)
//   16-19 created, 20-23 changed: packed 0CYYDDDF (C 0 for 19xx, 1 for 20xx)
//   24-25 hour and minute of the change (packed), 26-27 current lines, 28-29 initial
//   lines, 30-31 modified lines, 32-39 user id in EBCDIC, blank-padded
#include <cstdint>
#include <ctime>
#include <string>

#include "xmit/xmit_file.h"

namespace opl {

struct IspfStatisticsValues {
    std::uint8_t version = 1, modification = 0;
    std::time_t created = 0, changed = 0;  // local time
    std::uint16_t lines = 0, initialLines = 0, modifiedLines = 0;
    std::string user;  // at most 8 characters
};

// The most lines the statistics count.
inline constexpr std::uint64_t ISPF_LINES_MAX = 0xFFFF;

// An entry with the name (upper-case ASCII, 1 to 8 characters) and no user data.
MemberEntry plainMemberEntry(const std::string& name);
void putIspfStatistics(MemberEntry& entry, const IspfStatisticsValues& stats);

}  // namespace opl
