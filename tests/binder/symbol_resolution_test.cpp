// Symbol resolution alone, on records made in memory: what each reference resolves to,
// what stays unresolved and how that is reported, and the names the module defines.
#include <gtest/gtest.h>

#include "bind_input_builder.h"
#include "binder/symbol_resolution.h"

namespace opl::obr {
namespace {

using testing::BindInputBuilder;

// Matches any part of a message, so a caller can pass a whole line or just a telling fragment. A
// fragment must be long enough not to occur in some other message by chance.
bool hasMessage(const Diagnostics& d, const std::string& text) {
    for (const Diagnostic& m : d.messages())
        if (m.text.find(text) != std::string::npos) return true;
    return false;
}

// Joined one per line to be streamed after a failed expectation, so the report shows what
// resolution really said.
std::string allMessages(const Diagnostics& d) {
    std::string text;
    for (const Diagnostic& m : d.messages()) text += m.text + "\n";
    return text;
}

// A SymbolRef pairs a kind with an index into the input's list of that kind. The indexes returned
// by b.section therefore serve as expected values, while SUBENT and AREA are each entry 0 of their
// own list.
TEST(SymbolResolution, ReferencesResolveToSectionsLabelsAndCommons) {
    BindInputBuilder b;
    const std::uint32_t main = b.section("MAIN", 0x20);
    const std::uint32_t sub = b.section("SUB", 0x40, CESD_SD, 0, 2);
    b.label("SUBENT", sub, 0x18);
    b.common("AREA", 0x10);
    b.common("SUB", 0x08);  // a section of that name takes its place
    b.external("SUBENT");
    b.external("MAIN");
    b.external("AREA");
    b.external("SUB");
    Diagnostics d;
    const SymbolTable table = resolveSymbols(b.input(), parseBinderParms(""), d);
    const std::vector<InputExternal>& e = b.input().externals;
    EXPECT_EQ(e[0].resolved, (SymbolRef{SymbolKind::label, 0}));  // an LD of another section
    EXPECT_EQ(e[1].resolved, (SymbolRef{SymbolKind::section, main}));
    EXPECT_EQ(e[2].resolved, (SymbolRef{SymbolKind::common, 0}));
    EXPECT_EQ(e[3].resolved, (SymbolRef{SymbolKind::section, sub}));
    // The replaced common stays in the list and records the index of the section that stands for
    // it; AREA has no such section, so its field stays empty.
    EXPECT_EQ(b.input().commons[1].section, sub);
    EXPECT_FALSE(b.input().commons[0].section.has_value());
    EXPECT_EQ(d.highest(), RC_OK) << allMessages(d);

    // The table: sections, labels and the common that stands; no external name.
    EXPECT_EQ(table.size(), 4u);
    // The four names are MAIN, SUB, SUBENT and AREA. The common SUB adds none of its own, because
    // that name leads to the section.
    EXPECT_EQ(table.find(nameFromText("SUBENT")), (SymbolRef{SymbolKind::label, 0}));
    EXPECT_EQ(table.find(nameFromText("SUB")), (SymbolRef{SymbolKind::section, sub}));
    EXPECT_EQ(table.find(nameFromText("AREA")), (SymbolRef{SymbolKind::common, 0}));
    EXPECT_FALSE(table.find(nameFromText("NOWHERE")).has_value());
}

// One reference to LOST and the outcome it must have. The severity is the highest of the whole
// run, so a second, graver message would fail the case too.
struct UnresolvedCase {
    const char* what;
    std::uint8_t type;
    const char* parm;
    bool neverCall;
    ReturnCode severity;
    const char* message;
};

// The strong reference appears three times with the same card, so only NCAL or the never-call
// request can account for the drop from RC_TRUNCATED to RC_WARNING.
TEST(SymbolResolution, UnresolvedReferences) {
    const UnresolvedCase cases[] = {
        {"weak", CESD_WX, "", false, RC_OK, "OBR303I card 5: weak reference to LOST is unresolved"},
        {"strong", CESD_ER, "", false, RC_TRUNCATED, "OBR305E card 5: reference to LOST is unresolved"},
        {"strong under NCAL", CESD_ER, "NCAL", false, RC_WARNING, "OBR304W card 5: reference to LOST is unresolved (NCAL)"},
        {"never-call", CESD_ER, "", true, RC_WARNING, "OBR302W card 5: reference to LOST stays unresolved by intent"},
    };
    for (const UnresolvedCase& c : cases) {
        SCOPED_TRACE(c.what);
        BindInputBuilder b;
        b.section("MAIN", 8);
        b.external("LOST", c.type, 5);
        if (c.neverCall) b.input().statements.neverCall.push_back(NamedRequest{nameFromText("LOST"), {}});
        Diagnostics d;
        (void)resolveSymbols(b.input(), parseBinderParms(c.parm), d);
        EXPECT_EQ(b.input().externals[0].resolved.kind, SymbolKind::none);
        // The test fills only the statement list; the flag on the external is set by resolution
        // when it matches the name.
        EXPECT_EQ(b.input().externals[0].neverCall, c.neverCall);
        EXPECT_EQ(d.highest(), c.severity);
        EXPECT_TRUE(hasMessage(d, c.message)) << allMessages(d);
    }
}

TEST(SymbolResolution, DuplicateDefinitions) {
    BindInputBuilder b;
    // The last argument of the second TWICE, 1, picks this entry, so its message reads "card 9 of
    // OBJ(FIRST)". Labels added without that argument are reported by card number alone.
    b.input().included = {"OBJ(FIRST)"};
    const std::uint32_t a = b.section("A", 0x20);
    const std::uint32_t other = b.section("B", 0x20);
    b.label("TWICE", a, 4, 3);
    b.label("TWICE", other, 8, 9, 1);      // the first stands
    b.label("B", a, 0, 11);                // a section's name elsewhere: the section is meant
    b.label("A", a, 0, 12);                // the section's own start: nothing to say
    b.label("AFTER", other, 0x10, 13);
    b.external("TWICE");
    b.external("AFTER");
    Diagnostics d;
    const SymbolTable table = resolveSymbols(b.input(), parseBinderParms(""), d);
    EXPECT_TRUE(hasMessage(d, "OBR301W card 9 of OBJ(FIRST): label TWICE is defined twice; the first stands")) << allMessages(d);
    EXPECT_TRUE(hasMessage(d, "OBR301W card 11: label B has the name of a section")) << allMessages(d);
    // The blank after A matters: without it the text would also match a message about label AFTER.
    EXPECT_FALSE(hasMessage(d, "label A ")) << allMessages(d);
    EXPECT_EQ(d.highest(), RC_WARNING);
    // The second TWICE is dropped; the labels after it move up, and the names follow them.
    const std::vector<InputLabel>& labels = b.input().labels;
    // Five labels went in and one was dropped, leaving TWICE, B, A and AFTER in that order.
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(nameText(labels[0].name), "TWICE");
    EXPECT_EQ(labels[0].section, a);
    EXPECT_EQ(nameText(labels[3].name), "AFTER");
    EXPECT_EQ(b.input().externals[0].resolved, (SymbolRef{SymbolKind::label, 0}));
    // AFTER was added at index 4 and now stands at 3. A reference still holding 4 would point past
    // the end of the list.
    EXPECT_EQ(b.input().externals[1].resolved, (SymbolRef{SymbolKind::label, 3}));
    // Label B is still in the list at index 1, yet its name finds the section.
    EXPECT_EQ(table.find(nameFromText("B")), (SymbolRef{SymbolKind::section, other}));
}

}  // namespace
}  // namespace opl::obr
