// The module the binder builds, read back through the writer of load module records and
// the reader: attributes from the statements, aliases, entry point, unresolved references.
#include <gtest/gtest.h>

#include <optional>

#include "binder_test_support.h"
#include "loadmod/load_module_attributes.h"
#include "loadmod/load_module_reader.h"
#include "loadmod/load_module_writer.h"

namespace opl::obr {
namespace {

using namespace fixture;
using testing::bindDeck;
using testing::findEntry;

// The module as the engine reads it back from the records the writer makes of it.
LoadModule readBack(const LoadModule& bound) {
    // The writer takes 6144 as its size limit here. EntriesOfTheModelAreThoseWritten passes the
    // same number, so both look at records made under the same setting.
    Result<LoadModuleImage> image = writeLoadModuleRecords(bound, 6144);
    EXPECT_TRUE(image.ok()) << (image.ok() ? "" : image.message());
    // A failed write has already been reported by the EXPECT above. Returning an empty module
    // keeps the code below from taking a value out of a failed result; the caller's own checks
    // then fail as well.
    if (image.failed()) return {};
    // The reader gets the directory as one list, the member's own entry first and its aliases
    // after it in the writer's order. Tests that index m.aliases rely on that order coming back
    // unchanged.
    std::vector<MemberEntry> directory{image.value().entry};
    directory.insert(directory.end(), image.value().aliasEntries.begin(), image.value().aliasEntries.end());
    Result<LoadModuleReader> reader = LoadModuleReader::start(image.value().entry, "TEST.LOAD");
    EXPECT_TRUE(reader.ok());
    // Records go in one at a time in the order written, and finish comes after the last. A refused
    // record is reported with its message, but the loop goes on, so one run can show further
    // refusals.
    for (const auto& record : image.value().records) {
        const Status s = reader.value().addRecord(ByteView(record.data(), record.size()));
        EXPECT_TRUE(s.ok()) << s.message();
    }
    Result<LoadModule> module = reader.value().finish(directory);
    EXPECT_TRUE(module.ok());
    return module.ok() ? std::move(module).value() : LoadModule{};
}

// Two decks that many tests share. MAIN is X'20' bytes of X'47' with the label INNER at X'10'; SUB
// is X'18' bytes of X'58'. Bound in this order, MAIN lies at 0 and SUB at X'20', and the module is
// X'38' bytes long. The fill bytes differ so that a look at the text tells which section lies
// there. The expected addresses in the tests depend on these lengths.
DeckBuilder twoSections() {
    DeckBuilder deck;
    deck.esd(1, {sd("MAIN", 0, 0x20), ld("INNER", 0x10, 1)}).txt(1, 0, Bytes(0x20, 0x47)).end(1, 0);
    deck.esd(1, {sd("SUB", 0, 0x18)}).txt(1, 0, Bytes(0x18, 0x58)).end();
    return deck;
}

TEST(ModuleBuilder, AttributesFromTheStatements) {
    DeckBuilder deck = twoSections();
    // REUS=RENT must set reentrant and reusable together but leave refreshable off, as the three
    // checks below expect. TEST and OL come in the same PARM list, so the statement also shows
    // that several options are taken from one list.
    deck.statement(" SETOPT PARM(REUS=RENT,TEST,OL)")
        .statement(" SETSSI 0102A0FF")
        .statement(" SETCODE AC(1)")
        .statement(" MODE RMODE(ANY),AMODE(31)")
        .statement(" ENTRY SUB")
        .statement(" NAME MOD(R)");
    const BoundModule b = bindDeck(deck.bytes());
    ASSERT_TRUE(b.complete) << testing::allMessages(b);
    const LoadModule m = readBack(b.module);
    const LoadModuleAttributes& a = m.attributes;
    EXPECT_TRUE(a.reentrant);
    EXPECT_TRUE(a.reusable);
    EXPECT_FALSE(a.refreshable);
    EXPECT_TRUE(a.test);
    EXPECT_TRUE(a.onlyLoadable);
    EXPECT_TRUE(a.ssiPresent);
    // The eight hex digits of SETSSI become four bytes in the order written: 0102A0FF gives 01,
    // 02, A0, FF.
    EXPECT_EQ(a.ssi, (std::array<std::uint8_t, 4>{0x01, 0x02, 0xA0, 0xFF}));
    EXPECT_TRUE(a.acPresent);
    EXPECT_EQ(a.authorizationCode, 1);
    EXPECT_TRUE(a.rmodeAny);
    // The attribute holds a code and not the number of bits: 2 stands for AMODE 31.
    EXPECT_EQ(a.amode, 2);
    EXPECT_EQ(a.entryPoint, 0x20u);  // SUB, after MAIN's X'20' bytes
    EXPECT_EQ(a.moduleSize, 0x38u);
    EXPECT_FALSE(a.notExecutable);
    EXPECT_TRUE(std::equal(m.text.begin(), m.text.begin() + 0x20, Bytes(0x20, 0x47).begin()));
    // X'20' is the first byte of SUB. Finding X'58' there shows that the second section follows
    // MAIN directly, which the entry point checked above relies on too.
    EXPECT_EQ(m.text.at(0x20), 0x58);
}

TEST(ModuleBuilder, StatementsSetOneThingEach) {
    // The amode column holds the code: 0 for AMODE 24, 2 for 31, 3 for ANY. The REUS values nest:
    // REFR brings reentrant and reusable with it, SERIAL gives reusable alone, NONE gives none of
    // the three. A MODE statement that names RMODE(24) alone does not keep the AMODE 31 of MAIN's
    // item, so that case expects 0.
    struct Case {
        const char* statement;
        bool refreshable, reentrant, reusable;
        std::uint8_t amode;
        bool rmodeAny;
    } cases[] = {
        // No MODE: AMODE 31 from MAIN's ESD item, RMODE 24 since SUB's item is.
        {" SETOPT PARM(REUS=REFR)", true, true, true, 2, false},
        {" SETOPT PARM(REUS=SERIAL)", false, false, true, 2, false},
        {" SETOPT PARM(REUS=NONE)", false, false, false, 2, false},
        {" MODE RMODE(24)", false, false, false, 0, false},
        {" MODE RMODE(24),AMODE(ANY)", false, false, false, 3, false},
        {" MODE RMODE(ANY),AMODE(31)", false, false, false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        DeckBuilder deck;
        // MAIN's ESD item says AMODE 31, RMODE ANY: a MODE statement overrides it.
        deck.esd(1, {sd("MAIN", 0, 0x20, 0x06), ld("INNER", 0x10, 1)}).txt(1, 0, Bytes(0x20, 0x47)).end(1, 0);
        // SUB's item gives no RMODE ANY. That holds the whole module to RMODE 24 in the cases
        // without a MODE statement, although MAIN would allow ANY; RMODE(ANY) on a MODE statement
        // overrides it.
        deck.esd(1, {sd("SUB", 0, 0x18)}).txt(1, 0, Bytes(0x18, 0x58)).end();
        deck.statement(c.statement).statement(" NAME MOD");
        const BoundModule b = bindDeck(deck.bytes());
        // Overriding the modes of the ESD items must not even give a warning, so the highest code
        // has to be RC_OK and not merely low enough for a complete module.
        EXPECT_EQ(b.diagnostics.highest(), RC_OK) << testing::allMessages(b);
        const LoadModule m = readBack(b.module);
        EXPECT_EQ(m.attributes.refreshable, c.refreshable);
        EXPECT_EQ(m.attributes.reentrant, c.reentrant);
        EXPECT_EQ(m.attributes.reusable, c.reusable);
        EXPECT_EQ(m.attributes.amode, c.amode);
        EXPECT_EQ(m.attributes.rmodeAny, c.rmodeAny);
    }
}

TEST(ModuleBuilder, WithoutModeTheEntrySectionsFlagsDecide) {
    DeckBuilder deck;
    // The flag byte X'06' is X'04' for RMODE ANY plus X'02' for AMODE 31. With MAIN as the sole
    // section nothing pulls RMODE down to 24, so both modes reach the attributes, unlike in the
    // test above where SUB is bound too.
    deck.esd(1, {sd("MAIN", 0, 0x20, 0x06)}).txt(1, 0, Bytes(0x20, 0x47)).end(1, 0).statement(" NAME MOD");
    const BoundModule b = bindDeck(deck.bytes());
    ASSERT_TRUE(b.complete) << testing::allMessages(b);
    const LoadModule m = readBack(b.module);
    EXPECT_EQ(m.attributes.amode, 2);
    EXPECT_TRUE(m.attributes.rmodeAny);
}

TEST(ModuleBuilder, SectionsAndCommonsKeepTheirModes) {
    // A common's byte 12 (AMODE, RMODE) is the first that gives any over the decks.
    DeckBuilder deck;
    // COM comes three times: 8 bytes without a mode, then X'10' bytes with X'01', then 4 bytes
    // with X'02'. The module has to hold one merged entry with X'01' from the second deck, since
    // the first gives no mode and the third comes too late.
    deck.esd(1, {sd("MAIN", 0, 0x20, 0x06), cm("COM", 8)}).txt(1, 0, Bytes(0x20, 0x47)).end(1, 0);
    deck.esd(1, {sd("SUB", 0, 8), EsdItem{"COM", 0x05, 0, 0x01, 0x10}}).txt(1, 0, Bytes(8, 0x58)).end();
    deck.esd(1, {sd("LAST", 0, 8), EsdItem{"COM", 0x05, 0, 0x02, 4}}).txt(1, 0, Bytes(8, 0x69)).end();
    deck.statement(" NAME MOD");
    const BoundModule b = bindDeck(deck.bytes());
    ASSERT_TRUE(b.complete) << testing::allMessages(b);
    const LoadModule m = readBack(b.module);
    const CesdEntry* main = findEntry(m, "MAIN", CESD_SD);
    const CesdEntry* common = findEntry(m, "COM", CESD_CM);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(main->raw[12], 0x06);
    EXPECT_EQ(common->raw[12], 0x01);
    // The length is merged by another rule than the mode: the longest of 8, X'10' and 4 wins,
    // wherever it comes.
    EXPECT_EQ(common->length, 0x10u);
}

TEST(ModuleBuilder, AliasesAndTheirEntryPoints) {
    DeckBuilder deck = twoSections();
    // An alias may name its entry point in parentheses. SUBALIAS(SUB) starts at X'20', and
    // CHAIN(SUBALIAS) goes through that alias to the same address, while INNER is a label of the
    // module and starts at X'10'.
    deck.statement(" ALIAS INNER,SUBALIAS(SUB)")
        .statement(" ALIAS OTHER")      // no name of the module: the main entry point
        .statement(" ALIAS CHAIN(SUBALIAS)")
        .statement(" ALIAS MOD")        // the member's own name
        .statement(" NAME MOD");
    const BoundModule b = bindDeck(deck.bytes());
    ASSERT_TRUE(b.complete) << testing::allMessages(b);
    // An alias equal to the member name is dropped with a message, and the bind still completes.
    // That is why MOD is absent from the expected list below.
    EXPECT_TRUE(testing::hasMessage(b, "alias MOD is the module's own name"));
    const LoadModule m = readBack(b.module);
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"INNER", 0x10}, {"SUBALIAS", 0x20}, {"OTHER", 0}, {"CHAIN", 0x20}};
    // This is an ASSERT because the loop indexes m.aliases by the positions of the expected list.
    ASSERT_EQ(m.aliases.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        const Bytes name = ebcdicPadded(expected[i].first, 8);
        EXPECT_TRUE(std::equal(name.begin(), name.end(), m.aliases[i].bytes.begin()));
        EXPECT_TRUE(m.aliases[i].isAlias());
        // Each alias entry is decoded by itself, since an alias carries its own entry point: OTHER
        // has 0, the main one, while CHAIN has X'20'.
        EXPECT_EQ(decodeLoadModuleAttributes(m.aliases[i]).entryPoint, expected[i].second);
    }
}

// The entries the module holds are those the records carry, but for what only the laid-out
// records tell: the first text record's length (bytes 25-26) and X'01' of byte 20 (one
// text record without RLD). SYM data and a module that cannot be edited show in byte 21.
TEST(ModuleBuilder, EntriesOfTheModelAreThoseWritten) {
    struct Case {
        const char* name;
        bool sym;
        const char* statements;
    };
    const Case cases[] = {
        {"Plain", false, " ALIAS INNER,SUBALIAS(SUB)"},
        {"SsiAndCode", false, " SETSSI 0102A0FF"},
        {"WithSym", true, " SETCODE AC(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeckBuilder deck;
        // SYM data goes in front of the ESD, and the WithSym case alone has it. The check of byte
        // 21 below expects X'04' there and its absence in the other two cases.
        if (c.sym) deck.sym(Bytes(20, 0x33));
        deck.esd(1, {sd("MAIN", 0, 0x20), ld("INNER", 0x10, 1)}).txt(1, 0, Bytes(0x20, 0x47)).end(1, 0);
        deck.esd(1, {sd("SUB", 0, 0x18)}).txt(1, 0, Bytes(0x18, 0x58)).end();
        deck.statement(c.statements).statement(" ALIAS OTHER").statement(" NAME MOD");
        const BoundModule b = bindDeck(deck.bytes());
        ASSERT_TRUE(b.complete) << testing::allMessages(b);
        const Result<LoadModuleImage> image = writeLoadModuleRecords(b.module, 6144);
        ASSERT_TRUE(image.ok()) << image.message();
        // Brings two entries to a form that can be compared: the X'01' bit of byte 20 and the two
        // length bytes are cleared, then the entry is cut to its own length. A difference in entry
        // length therefore still fails, while bytes past the length do not count. The entry is
        // taken by value, so the module under test stays as it was.
        auto layoutFree = [](MemberEntry e) {
            e.bytes[20] &= 0xFE;
            e.bytes[25] = e.bytes[26] = 0;
            return std::vector<std::uint8_t>(e.bytes.begin(), e.bytes.begin() + e.length);
        };
        EXPECT_EQ(layoutFree(b.module.directoryEntry), layoutFree(image.value().entry));
        EXPECT_EQ((b.module.directoryEntry.bytes[21] & 0x04) != 0, c.sym);
        ASSERT_EQ(b.module.aliases.size(), image.value().aliasEntries.size());
        for (std::size_t i = 0; i < b.module.aliases.size(); ++i)
            EXPECT_EQ(layoutFree(b.module.aliases[i]), layoutFree(image.value().aliasEntries[i])) << i;
    }
}

// An unresolved reference: the item is flagged X'80' and its constant left alone; what
// it costs depends on NCAL, LET, LIBRARY and on the reference being weak.
TEST(ModuleBuilder, UnresolvedReferences) {
    // The first three cases differ in PARM alone. Without an option a strong reference costs
    // RC_TRUNCATED and the module is marked not executable; LET keeps the code but leaves it
    // executable; NCAL lowers the code to RC_WARNING. A LIBRARY *(name) statement has the same
    // effect as NCAL for that one name and also shows as X'06' in byte 13 of its entry.
    struct Case {
        const char* what;
        EsdItem reference;
        const char* parm;
        const char* statement;
        ReturnCode rc;
        bool executable;
        std::uint8_t byte13;
        std::optional<EsdItem> secondDeck;  // a reference of a deck that follows
        std::uint8_t type = CESD_ER;        // of the CESD entry
    } cases[] = {
        {"strong", er("MISSING"), "", nullptr, RC_TRUNCATED, false, 0x00, std::nullopt, CESD_ER},
        {"strong with LET", er("MISSING"), "LET", nullptr, RC_TRUNCATED, true, 0x00, std::nullopt, CESD_ER},
        {"strong with NCAL", er("MISSING"), "NCAL", nullptr, RC_WARNING, true, 0x00, std::nullopt, CESD_ER},
        {"never-call", er("MISSING"), "", " LIBRARY *(MISSING)", RC_WARNING, true, 0x06, std::nullopt, CESD_ER},
        {"weak", wx("MISSING"), "", nullptr, RC_OK, true, 0x00, std::nullopt, CESD_WX},
        {"weak in every deck", wx("MISSING"), "", nullptr, RC_OK, true, 0x00, wx("MISSING"), CESD_WX},
        // One strong reference makes the name strong, wherever it comes.
        {"weak, then strong", wx("MISSING"), "", nullptr, RC_TRUNCATED, false, 0x00, er("MISSING"), CESD_ER},
        {"strong, then weak", er("MISSING"), "", nullptr, RC_TRUNCATED, false, 0x00, wx("MISSING"), CESD_ER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeckBuilder deck;
        // The RLD item is {2, 1, X'1C', 0}: it refers to ESD item 2, the missing name, and lies in
        // item 1, MAIN, at offset 0. The constant starts as X'12345678', a value no address in so
        // small a module could have, so any relocation would show.
        deck.esd(1, {sd("MAIN", 0, 8), c.reference}).txt(1, 0, word(0x12345678)).rld({{2, 1, 0x1C, 0}}).end();
        // The second deck names MISSING again but has no RLD item. It can change whether the name
        // is strong or weak, yet MAIN must still end up with exactly one relocation item.
        if (c.secondDeck) deck.esd(1, {sd("SUB", 0, 8), *c.secondDeck}).txt(1, 0, Bytes(8, 0x58)).end();
        if (c.statement != nullptr) deck.statement(c.statement);
        deck.statement(" NAME MOD");
        const BoundModule b = bindDeck(deck.bytes(), c.parm);
        EXPECT_EQ(b.diagnostics.highest(), c.rc) << testing::allMessages(b);
        const LoadModule m = readBack(b.module);
        EXPECT_EQ(m.attributes.notExecutable, !c.executable);
        // The lookup goes by type as well as name, so a weak reference that a strong one should
        // have turned into CESD_ER is not found and the test stops here.
        const CesdEntry* ref = findEntry(m, "MISSING", c.type);
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->raw[13], c.byte13);
        const CesdEntry* main = findEntry(m, "MAIN", CESD_SD);
        ASSERT_EQ(main->rld.size(), 1u);
        // X'9C' is the deck's X'1C' with the unresolved flag X'80' added; the type and length bits
        // are unchanged.
        EXPECT_EQ(main->rld[0].flag(), 0x9C);
        // The deck's number 2 is not necessarily the number in the module, so the relocation
        // pointer is compared with the number the entry has there.
        EXPECT_EQ(main->rld[0].rPointer(), ref->esdid);
        EXPECT_EQ(testing::textWord(m, 0), 0x12345678u);
    }
}

TEST(ModuleBuilder, IdentifyAndIdrDate) {
    DeckBuilder deck = twoSections();
    // The doubled apostrophe inside the quotes stands for one, so the data kept for MAIN is IT'S
    // V2, 7 bytes long in EBCDIC. One statement serves both sections, each with its own data.
    deck.statement(" IDENTIFY MAIN('IT''S V2'),SUB('X')").statement(" NAME MOD");
    const BoundModule b = bindDeck(deck.bytes());
    ASSERT_TRUE(b.complete) << testing::allMessages(b);
    const LoadModule m = readBack(b.module);
    const CesdEntry* main = findEntry(m, "MAIN", CESD_SD);
    const Bytes data = ebcdic("IT'S V2");
    ASSERT_EQ(main->identifyLength, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), main->identify.begin()));
    EXPECT_EQ(findEntry(m, "SUB", CESD_SD)->identifyLength, 1);
    // This binder and the day of the run, 2024-02-01 (day 032), in local time.
    ASSERT_EQ(m.linkEditIdrLength, 19);
    // The program name fills the first 10 bytes, padded with an EBCDIC blank.
    const Bytes program = ebcdicPadded("PELMOROBR", 10);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), m.linkEditIdr.begin()));
    std::tm local{};
    const std::time_t when = testing::BIND_TIME;
    localtime_r(&when, &local);
    // tm_yday counts from 0, hence the 1 added. The day is worked out in local time, as a time
    // zone can move it by one. The date is packed as yydddF: day 32 gives X'24', X'03', X'2F', the
    // last half byte being the sign.
    const int day = local.tm_yday + 1;
    EXPECT_EQ(m.linkEditIdr[12], 0x24);
    EXPECT_EQ(m.linkEditIdr[13], ((day / 100) << 4) | ((day / 10) % 10));
    EXPECT_EQ(m.linkEditIdr[14], ((day % 10) << 4) | 0x0F);
}

}  // namespace
}  // namespace opl::obr
