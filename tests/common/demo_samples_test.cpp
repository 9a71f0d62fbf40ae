#include <gtest/gtest.h>

#include "demo_samples.h"
#include "program_runner.h"

namespace opl {
namespace {

using namespace fixture;

// The files in examples/ must still be what the builder makes.
TEST(DemoSamples, CommittedFilesMatchTheBuilder) {
    for (const DemoSample& s : demoSamples()) {
        const std::string committed = readFileText(std::string(OPL_SOURCE_DIR) + "/examples/" + s.fileName);
        const Bytes made = s.make();
        EXPECT_EQ(committed, std::string(made.begin(), made.end())) << s.fileName
            << ": run build/make_fixture --all examples";
    }
}

}  // namespace
}  // namespace opl
