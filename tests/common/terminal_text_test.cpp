// Report text shown on a terminal: control characters as '?', everything else unchanged.
#include <gtest/gtest.h>

#include "common/terminal_text.h"

namespace opl {
namespace {

struct Case {
    const char* what;
    std::string text;
    std::string shown;
};

TEST(TerminalText, ControlCharactersShownAsQuestionMarks) {
    const Case cases[] = {
        {"plain text and line ends", "File:      F\nMember A\n", "File:      F\nMember A\n"},
        {"window title", "\x1b]0;owned\x07", "?]0;owned?"},
        {"screen cleared", std::string("A\x1b[2JB"), "A?[2JB"},
        {"NUL, TAB, CR, DEL", std::string("a\0b\tc\rd\x7f", 8), "a?b?c?d?"},
        {"UTF-8 letters kept", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x98\x80", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"C1 controls in UTF-8 (CSI, NEL)", "a\xc2\x9b" "2Jb\xc2\x85", "a?2Jb?"},
        {"NBSP in UTF-8 kept", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        {"single C1 bytes (8-bit CSI)", "a\x9b" "2J\x80", "a?2J?"},
        {"Latin-1 letters kept", "\xe4\xf6\xfc\xdf\xa0", "\xe4\xf6\xfc\xdf\xa0"},
        {"a lead byte cut off before a C1 byte", "\xe2\x9b", "\xe2?"},
        {"overlong encoding of ESC", "\xc0\x9b", "\xc0?"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminalText(c.text), c.shown) << c.what;
}

}  // namespace
}  // namespace opl
