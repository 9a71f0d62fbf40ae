#pragma once
#include <cstddef>
#include <string_view>

namespace opl {

// Writes the text unchanged to standard error and ends the process with status 20.
[[noreturn]] void fatalStop(std::string_view text);

// Ends the process when memory for a block of the given size cannot be had.
[[noreturn]] void allocationFailed(std::size_t bytes);

// Writes a text unchanged to standard error; the I/O trace goes through it.
void messageSink(std::string_view text);

}  // namespace opl
