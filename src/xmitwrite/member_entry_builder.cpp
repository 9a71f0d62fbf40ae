/*
 * Builds directory entries byte by byte: a 12-byte entry holding just the name, to which 30 bytes
 * of statistics can be added. The statistics start at byte 11, so the name and TTR set before them
 * survive.
 */
#include "xmitwrite/member_entry_builder.h"

#include <algorithm>

#include "common/big_endian.h"
#include "xmitwrite/control_record_writer.h"

namespace opl {

namespace {

// Two decimal digits in one byte, 47 becoming 0x47; hundreds are dropped.
std::uint8_t packed2(int value) {
    return static_cast<std::uint8_t>(((value / 10) % 10) << 4 | (value % 10));
}

// Uses local time. 1 February 2024 is day 32 and gives 01 24 03 2F.
void putPackedDate(std::uint8_t* p, std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    const int day = t.tm_yday + 1;
    p[0] = t.tm_year >= 100 ? 0x01 : 0x00;
    p[1] = packed2(t.tm_year % 100);
    p[2] = packed2(day / 10);  // the hundreds and tens of the day
    p[3] = static_cast<std::uint8_t>((day % 10) << 4 | 0x0F);
}

}  // namespace

MemberEntry plainMemberEntry(const std::string& name) {
    MemberEntry e;
    std::fill(e.bytes.begin(), e.bytes.end(), 0);
    // Cutting to eight characters keeps the name out of the TTR bytes; a shorter one is padded
    // with EBCDIC blanks.
    const std::vector<std::uint8_t> ebcdicName = ebcdicValue(name.substr(0, 8));
    std::fill(e.bytes.begin(), e.bytes.begin() + 8, 0x40);
    std::copy(ebcdicName.begin(), ebcdicName.end(), e.bytes.begin());
    e.length = 12;
    return e;
}

void putIspfStatistics(MemberEntry& e, const IspfStatisticsValues& s) {
    std::uint8_t* p = e.bytes.data();
    // 15 halfwords are 30 bytes of user data, hence the length 12 + 30 = 42. Setting the whole
    // byte also clears the alias bit.
    p[11] = 15;
    p[12] = s.version;
    p[13] = s.modification;
    p[14] = 0;
    std::tm changed{};
    localtime_r(&s.changed, &changed);
    p[15] = packed2(changed.tm_sec);
    putPackedDate(p + 16, s.created);
    putPackedDate(p + 20, s.changed);
    p[24] = packed2(changed.tm_hour);
    p[25] = packed2(changed.tm_min);
    putBE16(p + 26, s.lines);
    putBE16(p + 28, s.initialLines);
    putBE16(p + 30, s.modifiedLines);
    std::fill(p + 32, p + 40, 0x40);
    const std::vector<std::uint8_t> user = ebcdicValue(s.user.substr(0, 8));
    std::copy(user.begin(), user.end(), p + 32);
    e.length = 42;
}

}  // namespace opl
