#pragma once
#include <optional>
#include <string>

namespace opl {

// When a file cannot be opened as a transmitted file, a line that says what it seems to be
// instead (a directory, a pipe or device, an empty file, compressed data, a tape image
// whose first chunk header is damaged, a text-mode transfer), starting with "hint:";
// nothing when its first bytes tell nothing.
std::optional<std::string> openFailureHint(const std::string& path);

}  // namespace opl
