#pragma once
#include <string>
#include <string_view>

namespace opl {

// Report text as it may be shown on a terminal: every control character becomes '?', as
// `ls` shows a file name, so that bytes from the transmitted file (an ESC sequence in a
// message, a member name or the origin node) cannot set the window title or clear the
// screen. The line ends ('\n') stay. Controls are the C0 bytes, DEL, the C1 characters in
// UTF-8 (U+0080 to U+009F) and a byte X'80' to X'9F' that is not part of a UTF-8 sequence,
// which an 8-bit terminal takes as a C1 control.
std::string terminalText(std::string_view text);

}  // namespace opl
