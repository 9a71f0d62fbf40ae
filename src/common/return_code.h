#pragma once
#include <cstdint>

namespace opl {

// Severity of a run or of an engine call; it becomes the exit status.
using ReturnCode = std::uint32_t;
inline constexpr ReturnCode RC_OK = 0;
inline constexpr ReturnCode RC_WARNING = 4;
inline constexpr ReturnCode RC_TRUNCATED = 8;
inline constexpr ReturnCode RC_REFUSED = 12;
inline constexpr ReturnCode RC_DAMAGED = 16;
inline constexpr ReturnCode RC_FATAL = 20;

}  // namespace opl
