// The files an extract has written, by exact path, and how a message shows a member name.
#include <gtest/gtest.h>

#include "extract/written_targets.h"
#include "xmit_builder.h"

namespace opl {
namespace {

MemberName nameOf(const std::string& ascii) {
    const fixture::Bytes bytes = fixture::ebcdicPadded(ascii, 8);
    MemberName name{};
    std::copy(bytes.begin(), bytes.end(), name.begin());
    return name;
}

TEST(WrittenTargets, PathsAreMatchedByTheirExactBytes) {
    WrittenTargets written;
    EXPECT_EQ(written.writerOf("out/a.txt"), nullptr);
    written.note("out/a.txt", nameOf(std::string("A\0", 2)));
    ASSERT_NE(written.writerOf("out/a.txt"), nullptr);
    EXPECT_EQ(*written.writerOf("out/a.txt"), nameOf(std::string("A\0", 2)));
    // The first member stays the one whose file it is.
    written.note("out/a.txt", nameOf("A\t"));
    EXPECT_EQ(*written.writerOf("out/a.txt"), nameOf(std::string("A\0", 2)));
    for (const char* other : {"out/A.txt", "out/a.txt ", "out//a.txt", "a.txt"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(written.writerOf(other), nullptr);
    }
}

TEST(WrittenTargets, ShownMemberNames) {
    struct Case {
        std::string ascii;
        const char* shown;
    };
    const Case cases[] = {
        {"PAYROLL", "PAYROLL"},
        {std::string("A\0", 2), "A\\x00"},        // the blanks that pad the name are left out
        {"A\t", "A\\x05"},                         // the EBCDIC byte, not the ASCII one
        {"A B", "A B"},                            // a blank inside the name stays
        {"A\"B\\C", "A\\x7FB\\xE0C"},              // the quotes and the escape character
        {"$#@", "$#@"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(shownMemberName(defaultTranslationTables(), nameOf(c.ascii)), c.shown);
    }
}

}  // namespace
}  // namespace opl
