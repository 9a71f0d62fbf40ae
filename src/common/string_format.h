#pragma once
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace opl {

// printf-style formatting into a std::string.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same into an existing buffer, which is replaced.
void formatInto(std::string& out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// Exactly two hexadecimal digits (either case) as the byte they spell, else nothing.
std::optional<std::uint8_t> parseHexByte(std::string_view text);

}  // namespace opl
