// Standard output is buffered when it is not a terminal; what goes to standard error
// must still come after every line printed before it. Each run here sends both to one
// file, as `opl ... >log 2>&1` does, and checks the lines in their order.
#include <gtest/gtest.h>

#include "pds_builder.h"
#include "program_runner.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

const std::string BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";

class MergedOutput : public ::testing::Test {
protected:
    void SetUp() override {
        PdsSpec pds = pdsSpec();
        pds.members = {textMember("ALPHA", {"A1"}), textMember("BETA", {"B1", "B2"}), textMember("GAMMA", {"C1"})};
        PdsImage image = buildPdsImage(pds);
        pds_ = dir_.file("pds.xmi");
        ASSERT_TRUE(writeFile(pds_, buildPdsXmit(pds, image)));
        // The same library with GAMMA's first count field damaged.
        image.memberRecords[image.layout[2].firstRecord][0] = 0x55;
        damaged_ = dir_.file("damaged.xmi");
        ASSERT_TRUE(writeFile(damaged_, buildPdsXmit(pds, image)));
    }
    RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
        RunSettings settings;
        settings.workingDirectory = dir_.path();
        settings.input = input;
        settings.mergeOutput = true;
        RunResult result = runOpl(args, settings);
        EXPECT_EQ(result.err, "");
        return result;
    }
    TempDir dir_;
    std::string pds_, damaged_;
};

TEST_F(MergedOutput, MessageAfterTheMembersWrittenBeforeIt) {
    const RunResult r = run({"-e", "-all", "-type", "text", "-lrecl", "80", "-strip", "-tabs", "0", "-unix", "-out",
                             "&M.txt", damaged_});
    EXPECT_EQ(r.status, 16);
    EXPECT_EQ(r.out, BANNER + "ALPHA.txt created with 1 records\n" + "BETA.txt created with 2 records\n" + damaged_ +
                         ": Invalid member data control field\n" +
                         "Files created:  2\nFiles replaced: 0\nFiles skipped:  0\n");
}

TEST_F(MergedOutput, QuestionWithoutAnswerBeforeTheMessageAboutIt) {
    const std::vector<std::string> args = {"-e", "-all", "-type", "text", "-lrecl", "80", "-strip",
                                           "-tabs", "0", "-unix", "-out", "&M.txt", pds_};
    ASSERT_EQ(run(args).status, 0);
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 16);
    EXPECT_EQ(r.out, BANNER + "ALPHA.txt exists ...\n" + "Answer r[eplace], s[kip], R[eplace all], S[kip all], Q[uit]: " +
                         "Error reading from stdin: EOF\n" +
                         "No answer to \"ALPHA.txt exists ...\" (end of input): give -replace or -noreplace\n" +
                         "Extract stopped ...\n" + "Files created:  0\nFiles replaced: 0\nFiles skipped:  0\n");
}

// The I/O trace goes to standard error from inside the engine: the open comes before the
// summary, the close after it.
TEST_F(MergedOutput, TraceAroundTheSummary) {
    const RunResult r = run({"-s", "-iotrace", "2", pds_});
    EXPECT_EQ(r.status, 0);
    const std::string opened = "File \"" + pds_ + "\" opened for rb.\n";
    const std::string closed = "File \"" + pds_ + "\" closed.\n";
    ASSERT_EQ(r.out.rfind(BANNER + opened, 0), 0u) << r.out;
    ASSERT_GT(r.out.size(), BANNER.size() + opened.size() + closed.size());
    EXPECT_EQ(r.out.substr(r.out.size() - closed.size()), closed);
    const std::string summary = r.out.substr(BANNER.size() + opened.size(),
                                             r.out.size() - BANNER.size() - opened.size() - closed.size());
    EXPECT_NE(summary.find("USER1.SOURCE"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("File \""), std::string::npos) << summary;
}

}  // namespace
}  // namespace opl
