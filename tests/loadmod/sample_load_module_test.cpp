// The real load library of ../shared/samples extracted as text, as a user would: every
// module gets its report, and every report is what tools/load_module_report.py, which
// decodes the raw bytes on its own, makes of the same module.
#include <gtest/gtest.h>

#include <cstdlib>

#include "program_runner.h"

namespace opl {
namespace {

using namespace fixture;

TEST(SampleLoadModules, EveryModuleGetsItsReport) {
    const std::string path = samplePath("loadlib-rpf.xmi");
    if (path.empty()) GTEST_SKIP() << "samples not present";
    TempDir dir;
    const RunResult run = runOpl({"-e", "-all", "-type", "text", "-unix", "-out", dir.path() + "/&m.txt", path});
    ASSERT_EQ(run.status, 0) << run.err;
    // 56 directory entries: 52 modules and 4 aliases, whose data is a module's.
    EXPECT_NE(run.out.find("Files created:  52\n"), std::string::npos) << run.out;
    const std::vector<std::string> files = listDirectory(dir.path());
    ASSERT_EQ(files.size(), 52u);

    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
    TempDir expected;
    std::string command = "python3 '" + std::string(OPL_SOURCE_DIR) + "/tools/load_module_report.py' '" + path + "'";
    for (const std::string& f : files) {
        std::string member = f.substr(0, f.size() - 4);
        for (char& c : member) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        command += " '" + member + "'";
    }
    command += " '" + expected.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const std::string& f : files) {
        const std::string report = readFileText(dir.file(f));
        EXPECT_EQ(report.rfind("Dump of RPF.V1R8M8.SRPFLOAD(", 0), 0u) << f;
        EXPECT_TRUE(report == readFileText(expected.file(f))) << f << " differs from the independent decoding";
    }
}

}  // namespace
}  // namespace opl
