#pragma once
#include <cstdint>

namespace opl {

// The segment code in byte 2 of a spanned record's segment descriptor word. The bits say
// "not the first" (X'02') and "not the last" (X'01'), so the last segment is 2 and one in
// the middle 3.
inline constexpr std::uint8_t SEGMENT_WHOLE_RECORD = 0;
inline constexpr std::uint8_t SEGMENT_FIRST_PART = 1;
inline constexpr std::uint8_t SEGMENT_LAST_PART = 2;
inline constexpr std::uint8_t SEGMENT_MIDDLE_PART = 3;

}  // namespace opl
