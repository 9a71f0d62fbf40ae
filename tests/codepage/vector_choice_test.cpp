#include "codepage/vector_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace opl {
namespace {

using translation_paths::Way;

TEST(VectorChoice, SettingLimitsTheWidth) {
    struct Case {
        const char* setting;
        Way widest;
    };
    const Case cases[] = {
        {nullptr, Way::vbmi},    {"portable", Way::scalar}, {"avx2", Way::vector}, {"avx512", Way::vbmi},
        {"", Way::vbmi},         {"AVX2", Way::vbmi},       {"avx", Way::vbmi},    {"portable ", Way::vbmi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
        EXPECT_EQ(widestWayAllowed(c.setting), c.widest);
    }
}

// This process's OPL_SIMD decides the way of every translation, within what the processor
// has (the suite runs the extract cases once per path this machine has).
TEST(VectorChoice, TranslationsTakeTheWayAskedFor) {
    const char* setting = std::getenv("OPL_SIMD");
    const std::string asked = setting == nullptr ? "" : setting;
    Way expected = translation_paths::hasVbmi() ? Way::vbmi : translation_paths::hasVector() ? Way::vector : Way::scalar;
    if (asked == "portable") expected = Way::scalar;
    if (asked == "avx2" && expected == Way::vbmi) expected = Way::vector;
    EXPECT_EQ(translation_paths::chosenWay(), expected) << "OPL_SIMD=" << asked;
    EXPECT_EQ(PreparedTable().way(), expected);
}

}  // namespace
}  // namespace opl
