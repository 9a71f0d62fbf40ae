// The member path pattern of -o and -listing: a prefix, "&M" or "&m", then nothing or a
// suffix that starts with "."; anything else is refused with the system's text.
#include <gtest/gtest.h>

#include "extract/output_naming.h"

namespace opl {
namespace {

TEST(MemberPatternPath, PrefixCaseAndSuffix) {
    const struct {
        const char* path;
        std::uint32_t prefixLength;
        std::uint32_t nameCase;
        const char* suffix;
    } cases[] = {
        {"&M", 0, 1, ""},
        {"&m", 0, 0, ""},
        {"out/&M.txt", 4, 1, ".txt"},
        {"a/b/&m.", 4, 0, "."},
        {"/x&y/&M.tar.gz", 5, 1, ".tar.gz"},
    };
    for (const auto& c : cases) {
        const Result<MemberPattern> pattern = parseMemberPattern(c.path);
        ASSERT_TRUE(pattern.ok()) << c.path;
        EXPECT_EQ(pattern.value().prefixLength, c.prefixLength) << c.path;
        EXPECT_EQ(pattern.value().nameCase, c.nameCase) << c.path;
        EXPECT_EQ(pattern.value().suffix, c.suffix) << c.path;
    }
}

TEST(MemberPatternPath, NotAPatternIsRefused) {
    for (const char* path : {"", "&", "out/", "&Mx", "&M/", "&D", "M.txt", "out/&n.txt", "&M.txt/x", "x&M"}) {
        const Result<MemberPattern> pattern = parseMemberPattern(path);
        ASSERT_TRUE(pattern.failed()) << path;
        EXPECT_EQ(pattern.severity(), RC_REFUSED) << path;
        EXPECT_EQ(pattern.message(), "Invalid target file name pattern") << path;
    }
}

}  // namespace
}  // namespace opl
