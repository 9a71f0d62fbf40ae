#pragma once

namespace opl {

// The version that opl and obr report.
inline constexpr const char* PROGRAM_VERSION = "3.0.07";

}  // namespace opl
