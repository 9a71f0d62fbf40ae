// A member's file that is removed or changed between the two readings of a PDS (the first
// places the blocks and counts the lines for the directory, the second writes them): a
// message naming the file, severity 12, and nothing written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "creation_test_support.h"
#include "program_runner.h"
#include "create/transmitted_file_creation.h"

namespace opl::fixture {
namespace {

namespace fs = std::filesystem;

struct ChangeCase {
    const char* name;
    std::function<void(const std::string& file)> change;
    const char* message;
};

class ChangedBetweenReadings : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedBetweenReadings, RefusedAndNothingWritten) {
    // FB counts the lines at the first reading, VB makes its records then.
    for (const char* recfm : {"FB", "VB"}) {
        TempDir dir;
        fs::create_directories(dir.file("in"));
        writeText(dir.file("in/alpha.txt"), "ALPHA 1\nALPHA 2\n");
        writeText(dir.file("in/beta.txt"), "BETA 1\nBETA 2\nBETA 3\n");
        CreationRequest r;
        r.inputs = {dir.file("in")};
        r.outputPath = dir.file("out.xmi");
        r.recfm = recfm;
        r.from = r.to = "NODE.USER";
        const std::string changed = dir.file("in/beta.txt");
        r.betweenPasses = [&] { GetParam().change(changed); };
        const Result<CreationOutcome> made = createTransmittedFile(r, [](const std::string&) {});
        ASSERT_TRUE(made.failed()) << recfm;
        EXPECT_EQ(made.failureValue().severity, RC_REFUSED) << recfm;
        EXPECT_EQ(made.failureValue().message, changed + ": " + GetParam().message) << recfm;
        EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"in"})) << recfm << ": nothing is written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedBetweenReadings,
    ::testing::Values(ChangeCase{"Removed", [](const std::string& f) { fs::remove(f); }, "the file disappeared while it was read"},
                      ChangeCase{"LineAdded", [](const std::string& f) { writeText(f, "BETA 1\nBETA 2\nBETA 3\nBETA 4\n"); },
                                 "the file changed while it was read"},
                      // The same lines and length: only the time stamp tells.
                      ChangeCase{"SameSizeOtherText",
                                 [](const std::string& f) {
                                     writeText(f, "BETA 9\nBETA 8\nBETA 7\n");
                                     struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
                                     ::utimensat(AT_FDCWD, f.c_str(), times, 0);
                                 },
                                 "the file changed while it was read"},
                      // Neither may hang the reading or be read as a file, root or not.
                      ChangeCase{"ReplacedByFifo",
                                 [](const std::string& f) {
                                     fs::remove(f);
                                     ::mkfifo(f.c_str(), 0600);
                                 },
                                 "the file changed while it was read"},
                      ChangeCase{"ReplacedByFolder",
                                 [](const std::string& f) {
                                     fs::remove(f);
                                     fs::create_directory(f);
                                 },
                                 "the file changed while it was read"}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace opl::fixture
