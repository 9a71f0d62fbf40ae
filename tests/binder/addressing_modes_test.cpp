// AMODE and RMODE of the bound module: MODE, then PARM, then the sections; the pairs a
// load module cannot have. And the PARM words that reach the directory entry.
#include <gtest/gtest.h>

#include "binder_test_support.h"

namespace opl::obr {
namespace {

using namespace fixture;
using testing::bindDeck;

// MAIN (AMODE 31 or the given flags) and SUB with the given ESD flags; MAIN is the entry.
Bytes twoSections(std::uint8_t mainFlags, std::uint8_t subFlags, const std::string& statement) {
    DeckBuilder deck;
    deck.esd(1, {sd("MAIN", 0, 0x20, mainFlags)}).txt(1, 0, Bytes(0x20, 0x47)).end(1, 0);
    deck.esd(1, {sd("SUB", 0, 0x18, subFlags)}).txt(1, 0, Bytes(0x18, 0x58)).end();
    if (!statement.empty()) deck.statement(statement);
    deck.statement(" NAME MOD");
    return deck.bytes();
}

TEST(AddressingModes, ModeThenParmThenTheSections) {
    struct Case {
        const char* what;
        std::uint8_t mainFlags, subFlags;
        const char* statement;
        const char* parm;
        ReturnCode rc;
        std::uint8_t amode;
        bool rmodeAny;
        const char* message;  // a message the binding must give, or ""
    } cases[] = {
        // The most restrictive section decides RMODE; AMODE is the entry section's.
        {"SUB is RMODE 24", 0x06, 0x00, "", "", RC_OK, 2, false, ""},
        {"SUB is RMODE 24, entry second", 0x00, 0x06, " ENTRY SUB", "", RC_OK, 2, false, ""},
        {"all RMODE ANY", 0x06, 0x07, "", "", RC_OK, 2, true, ""},
        {"AMODE 24 entry, all RMODE ANY", 0x04, 0x06, "", "", RC_OK, 0, false, "OBR622I"},
        // MODE and PARM stand over the sections; MODE over PARM.
        {"PARM RMODE", 0x06, 0x00, "", "RMODE=ANY", RC_OK, 2, true, ""},
        {"PARM AMODE", 0x06, 0x00, "", "AMODE=ANY", RC_OK, 3, false, ""},
        {"MODE over PARM", 0x06, 0x06, " MODE AMODE(31),RMODE(24)", "AMODE=ANY,RMODE=ANY", RC_OK, 2, false, ""},
        {"MODE names only AMODE", 0x06, 0x06, " MODE AMODE(ANY)", "", RC_OK, 3, true, ""},
        // Pairs that a load module cannot have.
        {"MODE AMODE(24),RMODE(ANY)", 0x06, 0x06, " MODE AMODE(24),RMODE(ANY)", "", RC_TRUNCATED, 0, false,
         "OBR621E statement \" MODE AMODE(24),RMODE(ANY)\": AMODE 24 with RMODE ANY is no valid pair; RMODE 24 is used"},
        {"PARM AMODE=24,RMODE=ANY", 0x06, 0x06, "", "AMODE=24,RMODE=ANY", RC_TRUNCATED, 0, false, "OBR621E"},
        {"MODE AMODE(64)", 0x06, 0x06, " MODE AMODE(64)", "", RC_REFUSED, 1, true,
         "OBR620S statement \" MODE AMODE(64)\": AMODE 64 cannot be given to a load module; it is not written"},
        {"PARM AMODE=64", 0x06, 0x06, "", "AMODE=64", RC_REFUSED, 1, true, "OBR620S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BoundModule b = bindDeck(twoSections(c.mainFlags, c.subFlags, c.statement), c.parm);
        EXPECT_EQ(b.diagnostics.highest(), c.rc) << testing::allMessages(b);
        EXPECT_EQ(b.complete, c.rc < RC_REFUSED);
        ASSERT_TRUE(b.built);
        EXPECT_EQ(b.module.attributes.amode, c.amode);
        EXPECT_EQ(b.module.attributes.rmodeAny, c.rmodeAny);
        if (*c.message != '\0') {
            EXPECT_TRUE(testing::hasMessage(b, c.message)) << testing::allMessages(b);
        }
        // The directory entry says the same: X'10' RMODE ANY, the low bits AMODE.
        EXPECT_EQ(b.module.directoryEntry.bytes[31] & 0x13, (c.rmodeAny ? 0x10 : 0) | c.amode);
    }
}

TEST(AddressingModes, ParmAttributesReachTheDirectoryEntry) {
    struct Case {
        const char* parm;
        const char* statement;
        bool rent, reus, refr, test, ol, executable;
        std::uint8_t ac;
    } cases[] = {
        {"RENT", "", true, true, false, false, false, true, 0},
        {"REFR,TEST,OL,AC=1", "", true, true, true, true, true, true, 1},
        {"REUS,NE", "", false, true, false, false, false, false, 0},
        // The statements stand over the PARM.
        {"RENT,AC=1", " SETOPT PARM(REUS=NONE)", false, false, false, false, false, true, 1},
        {"AC=1", " SETCODE AC(3)", false, false, false, false, false, true, 3},
        {"XCAL,SIZE=(200K,20K)", "", false, false, false, false, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parm);
        const BoundModule b = bindDeck(twoSections(0x06, 0x06, c.statement), c.parm);
        EXPECT_EQ(b.diagnostics.highest(), RC_OK) << testing::allMessages(b);
        const LoadModuleAttributes& a = b.module.attributes;
        EXPECT_EQ(a.reentrant, c.rent);
        EXPECT_EQ(a.reusable, c.reus);
        EXPECT_EQ(a.refreshable, c.refr);
        EXPECT_EQ(a.test, c.test);
        EXPECT_EQ(a.onlyLoadable, c.ol);
        EXPECT_EQ(a.notExecutable, !c.executable);
        EXPECT_EQ(a.authorizationCode, c.ac);
        const auto& e = b.module.directoryEntry.bytes;
        EXPECT_EQ(e[20] & 0xD2, (c.rent ? 0x80 : 0) | (c.reus ? 0x40 : 0) | (c.test ? 0x10 : 0) | (c.executable ? 0x02 : 0));
        EXPECT_EQ(e[21] & 0x01, c.refr ? 1 : 0);
    }
}

}  // namespace
}  // namespace opl::obr
