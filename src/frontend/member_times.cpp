/*
 * Carries the last-changed stamp of a member's ISPF statistics over to a file on disk. The date
 * arrives as text and the time as packed decimal bytes; both meet in one local calendar time,
 * which mktime turns into seconds for utimensat. Without a usable date the result is success and
 * the file stays untouched.
 */
#include "frontend/member_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "frontend/member_list_report.h"

namespace opl {

namespace {

// A packed byte of two decimal digits within the limit, or none.
std::optional<int> packedDigits(std::uint8_t b, int limit) {
    // Each half byte must be a digit: X'59' gives 59, X'5A' gives none, and X'24' gives none under
    // the limit 23.
    if ((b >> 4) > 9 || (b & 0x0F) > 9) return std::nullopt;
    const int value = (b >> 4) * 10 + (b & 0x0F);
    if (value > limit) return std::nullopt;
    return value;
}

}  // namespace

Status applyMemberTime(const TranslationTables& tables, const char* path, const MemberEntry& entry) {
    const std::optional<IspfStatistics> stats = decodeIspfStatistics(tables, entry);
    if (!stats || stats->changed.empty() || stats->changed[0] == ' ') return Status::success();
    std::tm when{};
    if (std::sscanf(stats->changed.c_str(), "%d-%d-%d", &when.tm_year, &when.tm_mon, &when.tm_mday) != 3)
        return Status::success();
    // std::tm counts years from 1900 and months from 0: 2024-03-15 becomes 124, 2, 15.
    when.tm_year -= 1900;
    when.tm_mon -= 1;
    // A time that is not one leaves the day's start, as -l leaves it out.
    const std::optional<int> hour = packedDigits(stats->hour, 23), minute = packedDigits(stats->minute, 59);
    if (hour && minute) {
        when.tm_hour = *hour;
        when.tm_min = *minute;
        when.tm_sec = packedDigits(stats->seconds, 59).value_or(0);
    }
    // Lets mktime work out daylight saving for that date; the 0 from the initialiser would shift
    // summer times by an hour.
    when.tm_isdst = -1;
    const std::time_t local = std::mktime(&when);
    if (local == static_cast<std::time_t>(-1)) return Status::success();
    // The first entry is the access time, which stays as it is.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {local, 0}};
    if (::utimensat(AT_FDCWD, path, times, 0) != 0)
        return Status::failure(RC_REFUSED, std::string("UTIME error: ") + std::strerror(errno));
    return Status::success();
}

}  // namespace opl
