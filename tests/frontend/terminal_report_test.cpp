// Bytes of the transmitted file that are terminal controls (an ESC sequence that sets the
// window title or clears the screen) show as '?' when the report goes to a terminal, and
// stay as they are when it goes to a file or a pipe.
#include <gtest/gtest.h>

#include "pds_builder.h"
#include "program_runner.h"
#include "pty_session.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

class TerminalReport : public ::testing::Test {
protected:
    void SetUp() override {
        XmitSpec message;
        message.node = "N\x1b[2J";
        message.user = "U\x07X";
        message.dataSets.push_back(messageDataSet({"TITLE \x1b]0;owned\x07 END", "\x1b[2JCLEARED"}));
        message_ = dir_.file("message.xmi");
        ASSERT_TRUE(writeFile(message_, buildXmit(message)));
        PdsSpec pds = pdsSpec();
        // X'27' is ESC; X'FF' is the C1 control U+009F.
        pds.members = {textMember("A\x1b[2J", {"A1"}), textMember("B\x9f", {"B1"})};
        pds_ = dir_.file("pds.xmi");
        ASSERT_TRUE(writeFile(pds_, buildPdsXmit(pds)));
    }
    TempDir dir_;
    std::string message_, pds_;
};

TEST_F(TerminalReport, ControlsShownAsQuestionMarksOnATerminalOnly) {
    const struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string raw;    // as a file receives it
        std::string shown;  // as the terminal shows it
    } cases[] = {
        {"message text", {"-l", "-file", "1", message_},
         "\nTITLE \x1b]0;owned\x07 END\n\x1b[2JCLEARED\n", "\nTITLE ?]0;owned? END\n?[2JCLEARED\n"},
        {"origin node and user", {"-s", message_},
         "From Node: N\x1b[2J\nFrom User: U\x07X\n", "From Node: N?[2J\nFrom User: U?X\n"},
        {"member names", {"-l", pds_}, "\nA\x1b[2J   ", "\nA?[2J   "},
        {"extract log", {"-e", "-all", "-type", "text", "-lrecl", "80", "-strip", "-tabs", "0", "-unix",
                         "-replace", "-out", dir_.path() + "/&M.txt", pds_},
         "/B\x9f.txt ", "/B?.txt "},
    };
    for (const Case& c : cases) {
        const RunResult r = runOpl(c.args);
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_NE(r.out.find(c.raw), std::string::npos) << c.what << ": " << ::testing::PrintToString(r.out);

        PtySession s(c.args);
        EXPECT_TRUE(s.expect(c.shown)) << c.what << ": " << ::testing::PrintToString(s.screen());
        EXPECT_EQ(s.wait(), 0) << c.what;
        for (const char control : {'\x1b', '\x07'})
            EXPECT_EQ(s.screen().find(control), std::string::npos) << c.what << ": " << ::testing::PrintToString(s.screen());
        EXPECT_EQ(s.screen().find("\x9f"), std::string::npos) << c.what;
    }
}

}  // namespace
}  // namespace opl
