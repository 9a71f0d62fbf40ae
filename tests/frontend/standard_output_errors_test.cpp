// A report, listing or extract log that cannot be written to standard output is a failed
// run: one message on standard error and status 12 (or the higher status the run had),
// whether the write fails at once, when the buffer fills, or only at the last flush.
#include <gtest/gtest.h>

#include <algorithm>

#include "pds_builder.h"
#include "program_runner.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

const std::string BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";
const std::string FULL = "Error writing standard output: No space left on device\n";

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class StandardOutputErrors : public ::testing::Test {
protected:
    void SetUp() override {
        PdsSpec pds = pdsSpec();
        pds.members = {textMember("ALPHA", {"A1"}, IspfStats{}), textMember("BETA", {"B1", "B2"})};
        PdsImage image = buildPdsImage(pds);
        pds_ = dir_.file("pds.xmi");
        ASSERT_TRUE(writeFile(pds_, buildPdsXmit(pds, image)));
        image.memberRecords[image.layout[1].firstRecord][0] = 0x55;  // BETA's first count field
        damaged_ = dir_.file("damaged.xmi");
        ASSERT_TRUE(writeFile(damaged_, buildPdsXmit(pds, image)));
        // A message text larger than the output buffer: it fails while the run goes on.
        XmitSpec big;
        big.dataSets.push_back(messageDataSet(std::vector<std::string>(1200, std::string(79, 'M'))));
        big_ = dir_.file("big.xmi");
        ASSERT_TRUE(writeFile(big_, buildXmit(big)));
    }
    RunResult run(const std::vector<std::string>& args, RunSettings settings = {}) {
        settings.workingDirectory = dir_.path();
        if (settings.outputFile.empty()) settings.outputFile = "/dev/full";
        return runOpl(args, settings);
    }
    TempDir dir_;
    std::string pds_, damaged_, big_;
};

TEST_F(StandardOutputErrors, FullDeviceEndsWithStatus12AndOneMessage) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"summary", {"-s", pds_}},
        {"member list", {"-l", pds_}},
        {"JSON summary", {"-s", "-json", pds_}},
        {"JSON listing", {"-l", "-json", pds_}},
        {"message text beyond the buffer", {"-l", "-file", "1", big_}},
        {"extract log", {"-e", "-all", "-type", "text", "-lrecl", "80", "-strip", "-tabs", "0", "-unix", "-replace",
                         "-out", "&m.txt", pds_}},
        {"version", {"--version"}},
        {"help", {"--help"}},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 12) << c.what;
        EXPECT_EQ(r.err, BANNER + FULL) << c.what;
    }
    // The extract itself was not harmed: its files are complete.
    EXPECT_EQ(readFileText(dir_.file("beta.txt")), "B1\nB2\n");
}

TEST_F(StandardOutputErrors, HigherStatusKept) {
    const RunResult r = run({"-e", "-all", "-type", "text", "-lrecl", "80", "-strip", "-tabs", "0", "-unix",
                             "-replace", "-out", "&m.txt", damaged_});
    EXPECT_EQ(r.status, 16);
    EXPECT_EQ(countOf(r.err, FULL), 1u) << r.err;
    EXPECT_NE(r.err.find("Invalid member data control field"), std::string::npos) << r.err;
}

// A disk that fills while the listing is written (here a file size limit): the listing is
// cut where the disk ended, and the run says so.
TEST_F(StandardOutputErrors, ListingCutByAFullDisk) {
    RunSettings whole;
    whole.outputFile = dir_.file("whole.json");
    ASSERT_EQ(run({"-l", "-json", pds_}, whole).status, 0);
    const std::string complete = readFileText(whole.outputFile);
    ASSERT_GT(complete.size(), 300u);

    RunSettings cut;
    cut.outputFile = dir_.file("cut.json");
    cut.outputSizeLimit = 256;
    const RunResult r = run({"-l", "-json", pds_}, cut);
    EXPECT_EQ(r.status, 12);
    EXPECT_EQ(r.err, BANNER + "Error writing standard output: File too large\n");
    EXPECT_EQ(readFileText(cut.outputFile), complete.substr(0, 256));
}

}  // namespace
}  // namespace opl
