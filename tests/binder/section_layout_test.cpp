// The layout alone, on records made in memory: the boundary each kind of section and
// common gets, PAGE and ORDER, pseudo register displacements and the 16 MiB limit.
#include <gtest/gtest.h>

#include "bind_input_builder.h"
#include "binder/section_layout.h"

namespace opl::obr {
namespace {

using testing::BindInputBuilder;

TEST(SectionLayout, BoundariesOfSectionsAndCommons) {
    BindInputBuilder b;
    b.section("A", 0x11);                    // 0
    b.section("Q", 0x08, CESD_SD_QUAD);      // X'11' rounded up to 16, not 8
    b.section("", 0x05, CESD_PC);            // on a doubleword
    b.section("P", 0x18);                    // on a page of its own
    b.section("QP", 0x03, CESD_PC_QUAD);     // after P, on 16
    b.common("COM", 0x2C);                   // after the sections, on 8
    b.common("CQ", 0x04, true);              // on 16
    b.input().commons[b.common("GONE", 0x100)].section = 0;  // a section of that name stands instead
    b.input().sections[3].pageAlign = true;
    b.pseudoRegister("P1", 3, 1);
    b.pseudoRegister("P4", 4, 4);
    b.pseudoRegister("P8", 1, 8);
    Diagnostics d;
    const ModuleLayout layout = layoutModule(b.input(), d);
    ASSERT_TRUE(layout.fits);
    const std::uint32_t expected[] = {0x0000, 0x0020, 0x0028, 0x1000, 0x1020};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.input().sections[i].moduleAddress, expected[i]);
    }
    EXPECT_EQ(b.input().commons[0].moduleAddress, 0x1028u);
    EXPECT_EQ(b.input().commons[1].moduleAddress, 0x1060u);
    EXPECT_EQ(b.input().commons[2].moduleAddress, 0u);  // not placed
    EXPECT_EQ(layout.moduleSize, 0x1068u);  // whole doublewords
    EXPECT_TRUE(layout.pageAligned);
    EXPECT_FALSE(layout.reordered);
    EXPECT_EQ(b.input().pseudoRegisters[0].displacement, 0u);
    EXPECT_EQ(b.input().pseudoRegisters[1].displacement, 4u);
    EXPECT_EQ(b.input().pseudoRegisters[2].displacement, 8u);
    EXPECT_EQ(layout.vectorLength, 9u);
    EXPECT_EQ(d.highest(), RC_OK);
}

TEST(SectionLayout, OrderPutsNamedSectionsFirst) {
    BindInputBuilder b;
    b.section("FIRST", 0x10);
    b.section("SECOND", 0x0C);
    b.section("THIRD", 0x04);
    b.input().statements.order = {NamedRequest{nameFromText("THIRD"), {}}, NamedRequest{nameFromText("NONE"), {}}};
    Diagnostics d;
    const ModuleLayout layout = layoutModule(b.input(), d);
    EXPECT_TRUE(layout.reordered);
    EXPECT_EQ(b.input().sections[2].moduleAddress, 0u);
    EXPECT_EQ(b.input().sections[0].moduleAddress, 0x08u);
    EXPECT_EQ(b.input().sections[1].moduleAddress, 0x18u);
    EXPECT_EQ(layout.moduleSize, 0x28u);
    EXPECT_EQ(d.highest(), RC_WARNING);  // NONE is no section
}

TEST(SectionLayout, ModuleBeyondSixteenMegabytes) {
    struct Case {
        const char* what;
        std::uint32_t first, second;
        bool fits;
    };
    const Case cases[] = {
        {"exactly 16 MiB", 0xFFFFF0, 0x10, true},
        {"one doubleword more", 0xFFFFF0, 0x11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BindInputBuilder b;
        b.section("BIG", c.first);
        b.section("MORE", c.second);
        Diagnostics d;
        const ModuleLayout layout = layoutModule(b.input(), d);
        EXPECT_EQ(layout.fits, c.fits);
        EXPECT_EQ(d.highest(), c.fits ? RC_OK : RC_REFUSED);
        if (c.fits) {
            EXPECT_EQ(layout.moduleSize, 0x1000000u);
        }
    }
}

}  // namespace
}  // namespace opl::obr
