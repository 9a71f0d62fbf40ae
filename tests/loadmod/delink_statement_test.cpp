/*
 * Builds small load modules in memory, delinks each one and compares the control statements around
 * the object decks with complete expected lists, so a missing, extra or misplaced statement fails.
 * A test changes the model's attributes, CESD entries or aliases and passes it to delinkAndRead,
 * which also expects a good status and a card file the reader accepts. SETOPT is looked for in the
 * leading statements, the others in the list that ends with NAME. The last test looks at the END
 * cards instead, which carry translator data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "delink_fixture.h"

namespace opl::test {
namespace {

using deck_reader::DeckFile;

// One section that fills the 8-byte module, so that in the attribute cases only the attributes
// decide what is written.
ModuleModel oneSection() {
    ModuleModel model(8);
    model.sd("MAIN", 1, 0, 8);
    return model;
}

// SETOPT is expected as soon as a reuse, TEST, SCTR or OL attribute is set, and then it names a
// REUS value even if that is NONE. With several reuse attributes the strongest wins: refreshable,
// reentrant and reusable together give REFR. The amode numbers 1, 2 and 3 stand for 64, 31 and
// ANY, and 0 leaves AMODE out. SSI and AC give statements of their own ahead of MODE and cause no
// SETOPT.
TEST(DelinkStatements, AttributesGiveOptionsModesAndCodes) {
    const struct {
        std::function<void(LoadModuleAttributes&)> set;
        std::vector<std::string> leading;
        std::vector<std::string> statements;
    } cases[] = {
        {[](LoadModuleAttributes&) {}, {}, {" MODE RMODE(24)", " NAME MEMBER(R)"}},
        {[](LoadModuleAttributes& a) {
             a.refreshable = a.reentrant = a.reusable = a.rmodeAny = true;
             a.amode = 2;
         },
         {" SETOPT PARM(REUS=REFR)"},
         {" MODE RMODE(ANY),AMODE(31)", " NAME MEMBER(R)"}},
        {[](LoadModuleAttributes& a) {
             a.reentrant = a.reusable = a.test = true;
             a.amode = 3;
         },
         {" SETOPT PARM(REUS=RENT,TEST)"},
         {" MODE RMODE(24),AMODE(ANY)", " NAME MEMBER(R)"}},
        {[](LoadModuleAttributes& a) {
             a.reusable = a.scatter = a.onlyLoadable = true;
             a.amode = 1;
         },
         {" SETOPT PARM(REUS=SERIAL,SCTR,OL)"},
         {" MODE RMODE(24),AMODE(64)", " NAME MEMBER(R)"}},
        {[](LoadModuleAttributes& a) { a.test = true; }, {" SETOPT PARM(REUS=NONE,TEST)"},
         {" MODE RMODE(24)", " NAME MEMBER(R)"}},
        {[](LoadModuleAttributes& a) { a.onlyLoadable = true; }, {" SETOPT PARM(REUS=NONE,OL)"},
         {" MODE RMODE(24)", " NAME MEMBER(R)"}},
        {[](LoadModuleAttributes& a) {
             a.ssiPresent = a.acPresent = true;
             a.ssi = {0x01, 0x02, 0xAB, 0xCD};
             a.authorizationCode = 1;
         },
         {},
         {" SETSSI 0102ABCD", " SETCODE AC(1)", " MODE RMODE(24)", " NAME MEMBER(R)"}},
    };
    for (const auto& c : cases) {
        // A new model for each case, because the setters only switch attributes on and would
        // otherwise add up.
        ModuleModel model = oneSection();
        c.set(model.m.attributes);
        const DeckFile file = delinkAndRead(model);
        EXPECT_EQ(file.leadingStatements, c.leading);
        EXPECT_EQ(file.statements, c.statements);
    }
}

// Statements are grouped by kind, and follow the CESD within a kind. PAGE needs both the pageAlign
// attribute and an address that is a multiple of 4096: MAIN at 0 and B at X'1000' get one, C at
// X'808' does not. Of the external references only those with 6 in byte 13 become LIBRARY
// statements, so CALLED is absent. The quotes inside the IDENTIFY text come back doubled.
TEST(DelinkStatements, NeverCallIdentifyAndPageStatementsInCesdOrder) {
    ModuleModel model(0x1008);
    CesdEntry& main = model.sd("MAIN", 1, 0, 8);
    const std::vector<std::uint8_t> identify = ebcdicBytes("V1 'X' OK");
    std::copy(identify.begin(), identify.end(), main.identify.begin());
    main.identifyLength = static_cast<std::uint8_t>(identify.size());
    model.sd("B", 2, 0x1000, 8);
    model.sd("C", 3, 0x808, 8);  // not on a page boundary
    model.er("NEVER", 4).raw[13] = 6;
    model.er("WNEVER", 5, CESD_WX).raw[13] = 6;
    model.er("CALLED", 6);
    model.m.attributes.pageAlign = true;
    const DeckFile file = delinkAndRead(model, "RPFARCH");
    EXPECT_EQ(file.statements,
              (std::vector<std::string>{" IDENTIFY MAIN('V1 ''X'' OK')", " PAGE MAIN", " PAGE B",
                                        " LIBRARY *(NEVER)", " LIBRARY *(WNEVER)", " MODE RMODE(24)",
                                        " NAME RPFARCH(R)"}));
}

// The name in parentheses is the symbol found at the alias's entry point. It is left out when it
// equals the alias (L2) or when nothing lies at that address (X'99').
TEST(DelinkStatements, AliasesNameTheSymbolAtTheirEntryPoint) {
    ModuleModel model(0x60);
    model.sd("MAIN", 1, 0x40, 0x20);
    model.sd("ZERO", 2, 0x60, 0);
    model.lr("L1", 3, 0x50, 1);
    model.lr("L2", 4, 0x44, 1);
    model.m.attributes.entryPoint = 0x40;
    model.alias("ALIAS1", 0x50);   // a label no section starts at
    model.alias("MAINA", 0x40);    // the start of a section with a length
    model.alias("L2", 0x44);       // its own name
    model.alias("EMPTYSD", 0x60);  // only a section without length starts there
    model.alias("NOWHERE", 0x99);
    model.alias("ZZ", 0x99);
    std::memset(model.m.aliases.back().bytes.data() + 2, 0, 6);  // trailing bytes below blanks
    const DeckFile file = delinkAndRead(model);
    EXPECT_EQ(file.statements,
              (std::vector<std::string>{" MODE RMODE(24)", " ALIAS ALIAS1(L1)", " ALIAS MAINA(MAIN)", " ALIAS L2",
                                        " ALIAS EMPTYSD(ZERO)", " ALIAS NOWHERE", " ALIAS ZZ", " NAME MEMBER(R)"}));
}

TEST(DelinkStatements, EndCardsCarryTheRootsTranslatorData) {
    ModuleModel model(16);
    CesdEntry& two = model.sd("TWO", 1, 0, 8);
    // Two 15-byte entries: ten EBCDIC characters of identification, then nine decimal digits
    // packed into five bytes. The bytes 02 01 21 11 2F give 020121112, the last half byte being
    // dropped.
    const std::uint8_t translators[30] = {0xF5, 0xF7, 0xF4, 0xF1, 0xE2, 0xC3, 0xF1, 0xF0, 0xF3, 0x40, 0x02, 0x01, 0x21, 0x11, 0x2F,
                                          0xF5, 0xF7, 0xF5, 0xF2, 0xE2, 0xC3, 0xF1, 0xF0, 0xF4, 0x40, 0x03, 0x08, 0x98, 0x36, 0x5F};
    std::memcpy(two.translator.data(), translators, 30);
    two.translatorCount = 2;
    CesdEntry& one = model.sd("ONE", 2, 8, 8);
    std::memcpy(one.translator.data(), translators + 15, 15);
    one.translatorCount = 1;
    model.sd("NONE", 3, 16, 0);
    const DeckFile file = delinkAndRead(model);

    // One deck for each section, even for NONE, which has no length and no translator data and so
    // leaves the count on its END card empty.
    ASSERT_EQ(file.decks.size(), 3u);
    const auto& e2 = file.decks[0].end;
    EXPECT_EQ(e2.translatorCount, "2");
    ASSERT_EQ(e2.translatorIds.size(), 2u);
    EXPECT_EQ(deck_reader::decodeEbcdic(e2.translatorIds[0].data(), 10), "5741SC103 ");
    EXPECT_EQ(deck_reader::decodeEbcdic(e2.translatorIds[1].data(), 10), "5752SC104 ");
    EXPECT_EQ(e2.translatorDigits, (std::vector<std::string>{"020121112", "030898365"}));
    const auto& e1 = file.decks[1].end;
    EXPECT_EQ(e1.translatorCount, "1");
    EXPECT_EQ(e1.translatorDigits, (std::vector<std::string>{"030898365"}));
    EXPECT_EQ(file.decks[2].end.translatorCount, "");
}

}  // namespace
}  // namespace opl::test
