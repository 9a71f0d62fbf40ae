#pragma once
#include <optional>
#include <string>

namespace opl {

// A tape label's date (HDR1 41-46: blank or century digit, then YYDDD) as yyyy-mm-dd.
// The century byte is IBM's: blank 19xx, 0 20xx, 1 21xx, ... Systems that predate it
// write blank in every century, so a date shows as the label says, not as a guess.
// None for a blank or zero date, or a day the year does not have.
std::optional<std::string> labelDate(const std::string& created);

}  // namespace opl
