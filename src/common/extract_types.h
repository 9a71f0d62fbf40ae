#pragma once
#include <cstdint>

namespace opl {

// Extract types: what an extract makes of a data set or member.
inline constexpr std::uint32_t EXTRACT_TEXT = 0;
inline constexpr std::uint32_t EXTRACT_DUMP = 1;
inline constexpr std::uint32_t EXTRACT_TOS = 2;
inline constexpr std::uint32_t EXTRACT_IBM = 3;
inline constexpr std::uint32_t EXTRACT_CONVERT = 4;
inline constexpr std::uint32_t EXTRACT_DELINK = 5;
inline constexpr std::uint32_t EXTRACT_RELINK = 6;
// Each member as what it holds: text as text lines, other content byte for byte.
inline constexpr std::uint32_t EXTRACT_AUTO = 7;

}  // namespace opl
