// Relocation alone, on records already resolved and laid out in memory: each kind and
// length of constant, a negative one, one whose target stays unresolved and one whose
// value does not fit.
#include <gtest/gtest.h>

#include "bind_input_builder.h"
#include "binder/relocation.h"
#include "deck_builder.h"

namespace opl::obr {
namespace {

using fixture::Bytes;
using fixture::word;
using testing::BindInputBuilder;

// MAIN (deck address X'100') at 0 holds the constants; OTHER at X'40' holds the label
// LBL at offset 8; a pseudo register at displacement X'10'. Output ESDIDs: MAIN 1,
// OTHER 2, LBL 3, the unresolved MISSING 4, the pseudo register 5.
constexpr std::uint32_t OTHER_AT = 0x40, LBL_AT = OTHER_AT + 8, PR_DISPLACEMENT = 0x10;

struct ConstantCase {
    const char* what;
    std::uint8_t flag;
    SymbolRef target;
    Bytes deckValue;
    Bytes expected;
    std::uint16_t rPointer;
    bool fits;
};

TEST(RelocationPass, ConstantsOfEachKind) {
    BindInputBuilder b;
    const std::uint32_t main = b.section("MAIN", 0x40, CESD_SD, 0x100);
    const std::uint32_t other = b.section("OTHER", 0x20, CESD_SD, 0, 2);
    const std::uint32_t lbl = b.label("LBL", other, 8);
    const std::uint32_t viaLabel = b.external("LBL");
    const std::uint32_t missing = b.external("MISSING");
    const std::uint32_t viaName = b.external("OTHER");
    const std::uint32_t pr = b.pseudoRegister("PR", 4, 4);
    BindInput& input = b.input();
    input.sections[main].moduleAddress = 0;
    input.sections[main].outputEsdid = 1;
    input.sections[other].moduleAddress = OTHER_AT;
    input.sections[other].outputEsdid = 2;
    input.labels[lbl].outputEsdid = 3;
    input.externals[viaLabel].resolved = SymbolRef{SymbolKind::label, lbl};
    input.externals[missing].outputEsdid = 4;
    input.externals[viaName].resolved = SymbolRef{SymbolKind::section, other};
    input.pseudoRegisters[pr].displacement = PR_DISPLACEMENT;
    input.pseudoRegisters[pr].outputEsdid = 5;

    const SymbolRef ownSection{SymbolKind::section, main};
    const ConstantCase cases[] = {
        // A section of the constant's own deck: its deck address is taken off.
        {"A 4 to its own section", 0x0C, ownSection, word(0x110), word(0x10), 1, true},
        {"V 4 through a label", 0x1C, {SymbolKind::external, viaLabel}, word(0), word(LBL_AT), 3, true},
        {"V 3 through a label", 0x18, {SymbolKind::external, viaLabel}, word(0, 3), word(LBL_AT, 3), 3, true},
        {"A 3 to a section by name", 0x08, {SymbolKind::external, viaName}, word(4, 3), word(OTHER_AT + 4, 3), 2, true},
        {"A 4 negative", 0x0E, {SymbolKind::external, viaLabel}, word(0x100), word(0x100 - LBL_AT), 3, true},
        {"Q 4", 0x2C, {SymbolKind::pseudoRegister, pr}, word(0), word(PR_DISPLACEMENT), 5, true},
        {"unresolved: left as it is", 0x0C, {SymbolKind::external, missing}, word(0x77), word(0x77), 4, true},
        {"A 2 negative beyond its field", 0x06, {SymbolKind::external, viaLabel}, word(0x8000, 2),
         word((0x10000 - 0x8000 - LBL_AT) & 0xFFFF, 2), 3, false},
    };
    LoadModule module;
    module.cesd.resize(5);
    module.text.assign(0x60, 0);
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        const ConstantCase& c = cases[i];
        std::copy(c.deckValue.begin(), c.deckValue.end(), module.text.begin() + 4 * i);
        const CardMark card = BindInputBuilder::mark(20 + i);
        ASSERT_TRUE(input.rld.add(main, 4 * i, c.flag, c.target, card.ordinal, card.sequence.data()));
    }
    ModuleLayout layout;
    layout.moduleSize = 0x60;
    Diagnostics d;
    relocateModule(input, layout, module, d);

    const std::vector<RldItem>& items = module.cesd[0].rld;
    ASSERT_EQ(items.size(), std::size(cases));
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        const ConstantCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const Bytes got(module.text.begin() + 4 * i, module.text.begin() + 4 * i + c.expected.size());
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(items[i].address(), 4 * i);
        EXPECT_EQ(items[i].rPointer(), c.rPointer);
        const bool unresolved = c.target == SymbolRef{SymbolKind::external, missing};
        EXPECT_EQ(items[i].flag(), unresolved ? c.flag | 0x80 : c.flag);
    }
    EXPECT_TRUE(d.damaged());
    ASSERT_EQ(d.messages().size(), 1u);
    EXPECT_EQ(d.messages()[0].text,
              "OBR501E card 27: the value -8048 of the 2-byte constant at 1C in section MAIN does not fit its field");
    EXPECT_TRUE(input.rld.empty());
    EXPECT_TRUE(module.cesd[1].rld.empty());
}

}  // namespace
}  // namespace opl::obr
