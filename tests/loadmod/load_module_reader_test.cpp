// The reader of load-module records, fed record by record from the fixture builder.
#include <gtest/gtest.h>

#include <functional>

#include "load_module_builder.h"
#include "loadmod/load_module_reader.h"

namespace opl {
namespace {

using namespace fixture;

// The view borrows the vector's storage, so the Bytes passed in must outlive the call that uses
// the view.
ByteView viewOf(const Bytes& b) { return ByteView(b.data(), b.size()); }

// A one-member library around `records`, for its directory.
struct Library {
    PdsImage image;
    std::vector<MemberEntry> directory;
    MemberEntry entry;
};

// Builds the image and then reads the directory back out of it, so the entries a case hands to the
// reader are parsed from a built library and not put together by hand. The module under test is
// member PROG; `others` share the directory with it but never its records.
Library libraryOf(const std::vector<Bytes>& records, const LoadModuleStats& stats,
                  const std::vector<PdsAlias>& aliases = {}, const std::vector<PdsMember>& others = {}) {
    PdsSpec lib = loadLibrarySpec();
    std::vector<Bytes> blocks;  // a library holds no empty block
    // Only the image leaves empty records out. The cases pass their own unfiltered list to
    // readAll, which is how a record of zero length still reaches the reader.
    for (const Bytes& r : records)
        if (!r.empty()) blocks.push_back(r);
    lib.members = {loadModuleMember("PROG", blocks, stats)};
    // PROG is still the only member here, so index 0 is certain to be the module that gets the
    // aliases; the other members are appended afterwards.
    lib.members[0].aliases = aliases;
    for (const PdsMember& m : others) lib.members.push_back(m);
    Library out;
    out.image = buildPdsImage(lib);
    out.directory = directoryEntries(out.image);
    out.entry = directoryEntry(out.image, "PROG");
    return out;
}

struct Outcome {
    // Begins as a failure because a Result must hold something before the reading starts; each way
    // out of readAll replaces it.
    Result<LoadModule> module = Failure{};
    std::uint32_t records = 0;
};

// Runs the reader through its required order: start from the directory entry, addRecord for the
// records in sequence, then finish with the directory. A failure at any of the three steps stops
// the run and lands in the same field, so a case can check a refusal without knowing which step
// raised it. With the default empty directory, finish has no aliases to find.
Outcome readAll(const MemberEntry& entry, const std::vector<Bytes>& records,
                const std::vector<MemberEntry>& directory = {}) {
    Outcome out;
    Result<LoadModuleReader> reader = LoadModuleReader::start(entry, "USER1.LOADLIB");
    if (reader.failed()) {
        out.module = reader.failureValue();
        return out;
    }
    for (const Bytes& r : records) {
        const Status s = reader.value().addRecord(viewOf(r));
        // Taken before the status is looked at, so the count is also there when the record just
        // added was refused.
        out.records = reader.value().recordCount();
        if (s.failed()) {
            out.module = s.failureValue();
            return out;
        }
    }
    out.module = reader.value().finish(directory);
    return out;
}

// For cases that describe a module as a spec: the directory statistics are worked out from the
// spec, starting from the values the caller gives, so records and directory entry agree with each
// other.
Outcome readModule(const LoadModuleSpec& spec, LoadModuleStats stats = {}) {
    const std::vector<Bytes> records = loadModuleRecords(spec);
    const Library lib = libraryOf(records, moduleStats(spec, stats));
    return readAll(lib.entry, records, lib.directory);
}

// A small module that every case below starts from: ESDID 1 null, 2 PROG, 3 the label
// PROGE in PROG, 4 the external SUB, 5 the section DATA.
LoadModuleSpec smallModule() {
    LoadModuleSpec m;
    // ESDIDs follow from the position in this list, counted from 1, so inserting an entry
    // renumbers those after it and breaks the owner, translator and RLD references below. PROG
    // covers 0 to 0x28 and DATA 0x28 to 0x38, which is why the text is 0x38 bytes long.
    m.cesd = {nullEntry(), sdEntry("PROG", 0, 0x28), lrEntry("PROGE", 0x10, 2), erEntry("SUB"), sdEntry("DATA", 0x28, 0x10)};
    m.translatorIdr = translatorGroup({2, 5}, {translatorEntry("5741SC103", 2, 1, 0x21112F)});
    Bytes text(0x38);
    // The bytes cycle through nine nonzero values, so text stored at a slightly wrong address, or
    // not stored at all, does not compare equal.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(0xC1 + i % 9);
    // An RLD item is given as R pointer, P pointer, flag and address. The first says that the
    // constant at 0x08 in PROG refers to SUB, the second that the one at 0x0C refers to PROG
    // itself.
    m.text = {{0, text, {{4, 2, 0x1C, 0x08}, {2, 2, 0x0C, 0x0C}}}};
    return m;
}

// The pointer leads into the module's own vector and is valid only as long as that vector is
// unchanged; null means that no entry has the ESDID.
const CesdEntry* byEsdid(const LoadModule& m, std::uint16_t esdid) {
    for (const CesdEntry& e : m.cesd)
        if (e.esdid == esdid) return &e;
    return nullptr;
}

TEST(LoadModuleReader, ReadsEveryRecordKind) {
    LoadModuleSpec m = smallModule();
    m.cesdPerRecord = 2;  // the null entry's ESDID is kept across records
    m.translatorPerRecord = 9;  // the translator data runs across three records
    // The two items differ in length, 8 bytes and 1 byte, so the second is found only if the
    // reader steps over the first by its stated length.
    m.identifyIdr = concat({identifyItem(2, "V1R2 FIX"), identifyItem(5, "X")});
    // Four cards with different fill bytes, so a lost or exchanged card shows up in the joined SYM
    // data.
    m.symCards = {Bytes(80, 0x11), Bytes(80, 0x22), Bytes(80, 0x33), Bytes(80, 0x44)};
    m.translateTable = Bytes(10, 0x5A);   // 10 bytes: the record passes over 2 padding bytes
    m.scatterTable = Bytes(1100, 0x6B);   // and the scatter table continues in a second record
    // The first byte differs from the rest. Without that, a table picked up one byte too early or
    // too late inside the uniform fill could go unnoticed.
    m.scatterTable[0] = 0x01;
    Bytes second(0x18, 0xE5);
    // These items name DATA as their position although DATA ends at 0x38, where this text starts.
    // The reader therefore has to file them by P pointer and not by address. The first flag, 0x0D,
    // carries the X'01' that lets the next item share its R/P pair.
    m.text.push_back({0x38, second, {{5, 5, 0x0D, 0x38}, {5, 5, 0x0C, 0x3C}, {2, 5, 0x08, 0x44}}});
    m.text[0].rld.push_back({3, 2, 0x9C, 0x20});
    const std::vector<Bytes> records = loadModuleRecords(m);
    const Library lib = libraryOf(records, moduleStats(m), {{"PROGA", 0x10}, {"PROGB"}},
                                  {loadModuleMember("OTHER", loadModuleRecords(smallModule()))});
    const Outcome out = readAll(lib.entry, records, lib.directory);
    // ASSERT and not EXPECT, because the lines below take the value out of the result, which only
    // a successful read has.
    ASSERT_TRUE(out.module.ok()) << out.module.message();
    const LoadModule& module = out.module.value();
    EXPECT_EQ(out.records, records.size());

    // Sections by address, then the label, then the rest; the null entry is gone.
    std::vector<std::uint16_t> order;
    for (const CesdEntry& e : module.cesd) order.push_back(e.esdid);
    // PROG lies at 0 and DATA at 0x28, so 2 and 5 lead, then label 3, then external 4. ESDID 1 was
    // the null entry and must not appear.
    EXPECT_EQ(order, (std::vector<std::uint16_t>{2, 5, 3, 4}));
    const CesdEntry& prog = *byEsdid(module, 2);
    const CesdEntry& data = *byEsdid(module, 5);
    EXPECT_EQ(prog.raw[12], 0x00) << "flag byte of a section without the record's X'80'";
    EXPECT_EQ(prog.length, 0x28u);
    EXPECT_EQ(data.address, 0x28u);
    EXPECT_EQ(byEsdid(module, 3)->ownerEsdid, 2);
    EXPECT_EQ(byEsdid(module, 3)->address, 0x10u);
    EXPECT_EQ(byEsdid(module, 4)->type(), CESD_ER);

    const Bytes translator = translatorEntry("5741SC103", 2, 1, 0x21112F);
    for (const CesdEntry* e : {&prog, &data}) {
        EXPECT_EQ(e->translatorCount, 1);
        EXPECT_TRUE(std::equal(translator.begin(), translator.end(), e->translator.begin()));
    }
    const Bytes identify = ebcdic("V1R2 FIX");
    ASSERT_EQ(prog.identifyLength, identify.size());
    EXPECT_TRUE(std::equal(identify.begin(), identify.end(), prog.identify.begin()));
    EXPECT_EQ(data.identifyLength, 1);

    const Bytes linkEdit = linkEditIdrData();
    ASSERT_EQ(module.linkEditIdrLength, 19);
    EXPECT_TRUE(std::equal(linkEdit.begin(), linkEdit.end(), module.linkEditIdr.begin()));
    EXPECT_EQ(module.symData, concat({m.symCards[0], m.symCards[1], m.symCards[2], m.symCards[3]}));
    EXPECT_EQ(module.translateTable, m.translateTable);
    EXPECT_EQ(module.scatterTable, m.scatterTable);

    // The two text records end at 0x38 + 0x18 = 0x50, and the module's text is exactly that long.
    ASSERT_EQ(module.text.size(), 0x50u);
    EXPECT_TRUE(std::equal(m.text[0].bytes.begin(), m.text[0].bytes.end(), module.text.begin()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), module.text.begin() + 0x38));

    // RLD items land in the section of their P pointer, in the order read, without X'01'.
    auto items = [](const CesdEntry& e) {
        std::vector<std::array<std::uint32_t, 3>> out;
        for (const RldItem& i : e.rld) out.push_back({i.rPointer(), i.flag(), i.address()});
        return out;
    };
    EXPECT_EQ(items(prog), (std::vector<std::array<std::uint32_t, 3>>{{4, 0x1C, 0x08}, {2, 0x0C, 0x0C}, {3, 0x9C, 0x20}}));
    EXPECT_EQ(items(data), (std::vector<std::array<std::uint32_t, 3>>{{5, 0x0C, 0x38}, {5, 0x0C, 0x3C}, {2, 0x08, 0x44}}));

    // The aliases of this member, not of OTHER.
    ASSERT_EQ(module.aliases.size(), 2u);
    EXPECT_EQ(Bytes(module.aliases[0].bytes.begin(), module.aliases[0].bytes.begin() + 8), ebcdicPadded("PROGA", 8));
    EXPECT_EQ(Bytes(module.aliases[1].bytes.begin(), module.aliases[1].bytes.begin() + 8), ebcdicPadded("PROGB", 8));
    EXPECT_EQ(module.dataSetName, "USER1.LOADLIB");
}

// Shows which fields of a 16-byte CESD entry count for which type. The flag byte of a section is
// believed only when the record's own flag has X'80', while common, pseudo register and label
// entries keep theirs without it.
TEST(LoadModuleReader, CesdEntryFieldsByTypeAndRecordFlag) {
    struct Case {
        const char* name;
        Bytes entry;
        std::uint8_t recordFlags;
        std::uint8_t type;
        std::uint8_t flagByte;
        std::uint32_t length;
        std::uint16_t owner;
    };
    // Some expected values are derived: a stored type of X'80' reads as a plain SD, its high bit
    // removed; the label's last field 0x130002 gives owner 2 from its low two bytes and a length
    // of 0; flag 0x0A becomes 0 under record flag 0x00 and stays 0x0A under 0x80.
    const Case cases[] = {
        {"sdFlagCleared", sdEntry("A", 0, 8, 0x0A), 0x00, CESD_SD, 0x00, 8, 0},
        {"sdFlagKept", sdEntry("A", 0, 8, 0x0A), 0x80, CESD_SD, 0x0A, 8, 0},
        {"sdStoredWithHighBit", cesdEntry("A", 0x80, 0, 0x01, 8), 0x00, CESD_SD, 0x00, 8, 0},
        {"pcFlagKept", pcEntry(0, 8, 0x10), 0x80, CESD_PC, 0x10, 8, 0},
        {"quadSdCleared", cesdEntry("A", 0x0D, 0, 0x02, 8), 0x00, CESD_SD_QUAD, 0x00, 8, 0},
        {"commonKeepsFlag", cmEntry("C", 0, 0x20, 0x01), 0x00, CESD_CM, 0x01, 0x20, 0},
        {"pseudoRegister", prEntry("P", 4, 8), 0x00, CESD_PR, 0x07, 4, 0},
        {"labelOwner", cesdEntry("L", 0x03, 4, 0x01, 0x130002), 0x00, CESD_LR, 0x01, 0, 2},
        {"weakExternal", wxEntry("W"), 0x00, CESD_WX, 0x00, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // BASE takes ESDID 1, the record's starting number, so the entry under test is always
        // ESDID 2.
        const std::vector<Bytes> records = {cesdRecord(1, {sdEntry("BASE", 0, 8), c.entry}, c.recordFlags)};
        LoadModuleStats stats;
        // This size fits BASE only. The common entry of 0x20 bytes is still accepted, so CESD
        // lengths are not held against the module size while reading.
        stats.moduleSize = 8;
        const Outcome out = readAll(libraryOf(records, stats).entry, records);
        ASSERT_TRUE(out.module.ok()) << out.module.message();
        const CesdEntry* e = byEsdid(out.module.value(), 2);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type(), c.type);
        EXPECT_EQ(e->raw[12], c.flagByte);
        EXPECT_EQ(e->length, c.length);
        EXPECT_EQ(e->ownerEsdid, c.owner);
        EXPECT_TRUE(std::equal(c.entry.begin(), c.entry.begin() + 8, e->raw.begin())) << "name";
    }
}

TEST(LoadModuleReader, SortsSectionsLabelsPseudoRegistersThenTheRest) {
    LoadModuleSpec m;
    // Numbered by position the entries are E1 1, L2 2, P1 3, S30 4, L1 5, S00 6, C10 7, the
    // unnamed section 8, W1 9 and P0 10. C10 and the unnamed section both lie at 0x10, and C10
    // comes first here, so only the comparison by length can put 8 in front of 7.
    m.cesd = {erEntry("E1"), lrEntry("L2", 0x30, 4), cesdEntry("P1", 0x06, 8, 3, 4), sdEntry("S30", 0x30, 8),
              lrEntry("L1", 0x10, 6), sdEntry("S00", 0, 0x10), cmEntry("C10", 0x10, 8), pcEntry(0x10, 4),
              wxEntry("W1"), cesdEntry("P0", 0x06, 0, 3, 4)};
    const Outcome out = readModule(m);
    ASSERT_TRUE(out.module.ok()) << out.module.message();
    std::vector<std::uint16_t> order;
    for (const CesdEntry& e : out.module.value().cesd) order.push_back(e.esdid);
    // S00 (0), PC (0x10 length 4), C10 (0x10 length 8), S30; L1 (0x10), L2 (0x30); P0 (0), P1 (8); E1, W1.
    EXPECT_EQ(order, (std::vector<std::uint16_t>{6, 8, 7, 4, 5, 2, 10, 3, 1, 9}));
}

// The edges that are accepted.
TEST(LoadModuleReader, AcceptedEdges) {
    struct Case {
        const char* name;
        // A function and not a list, so the records are built when the case runs. The lambdas
        // capture `cesd` by reference, which therefore has to live as long as the table.
        std::function<std::vector<Bytes>()> records;
        std::function<void(const LoadModule&)> check;
    };
    // A covers 0 to 0x10 and B 0x10 to 0x20, as ESDIDs 1 and 2; the module size set in the loop,
    // 0x20, ends exactly with B.
    const Bytes cesd = cesdRecord(1, {sdEntry("A", 0, 0x10), sdEntry("B", 0x10, 0x10)});
    const Case cases[] = {
        {"identifyOfOneByte",
         [&] { return std::vector<Bytes>{cesd, idrRecord(0x88, identifyItem(1, "Z"))}; },
         [](const LoadModule& m) { EXPECT_EQ(m.cesd[0].identifyLength, 1); }},
        {"identifyOfFortyBytes",
         [&] { return std::vector<Bytes>{cesd, idrRecord(0x88, identifyItem(2, std::string(40, 'Q')))}; },
         [](const LoadModule& m) { EXPECT_EQ(m.cesd[1].identifyLength, 40); }},
        {"translatorInTwoRecordsIsOneBlock",
         [&] {
             // The split after five bytes falls behind the two 2-byte ESDIDs and the count byte,
             // in front of the first translator entry. The first record's subtype lacks X'80', so
             // the reader must hold its bytes until the record with X'84' completes the data.
             const Bytes g = translatorGroup({1, 2}, {translatorEntry("T1", 1, 2, 0x21001F), translatorEntry("T2", 3, 4, 0x21002F)});
             return std::vector<Bytes>{cesd, idrRecord(0x04, Bytes(g.begin(), g.begin() + 5)),
                                       idrRecord(0x84, Bytes(g.begin() + 5, g.end()))};
         },
         [](const LoadModule& m) {
             EXPECT_EQ(m.cesd[0].translatorCount, 2);
             EXPECT_EQ(m.cesd[1].translatorCount, 2);
             // Translator entries are 15 bytes each, so index 15 is the first byte of the second
             // one.
             EXPECT_EQ(m.cesd[1].translator[15], 0xE3);  // "T" of the second entry
         }},
        {"pendingIdrAtTheEndIsDropped",
         [&] { return std::vector<Bytes>{cesd, idrRecord(0x04, Bytes(7, 0xFF))}; },
         [](const LoadModule& m) { EXPECT_EQ(m.cesd[0].translatorCount, 0); }},
        {"rldOfOneContinuedItem",
         [&] { return std::vector<Bytes>{cesd, rldRecord(concat({be(2, 2), be(1, 2), Bytes{0x0D, 0, 0, 4}}), 0x0E)}; },
         [](const LoadModule& m) {
             ASSERT_EQ(m.cesd[0].rld.size(), 1u);
             // The item's X'01' announces a follower that never comes. The item is still kept, and
             // the bit is taken out: 0x0D becomes 0x0C.
             EXPECT_EQ(m.cesd[0].rld[0].flag(), 0x0C);
         }},
        {"rldPairWithoutItemEndsTheData",
         [&] {
             // The trailing pair names position 9, which no CESD entry defines. It is accepted all
             // the same, because without an item behind it the pair is never put to use.
             return std::vector<Bytes>{cesd, rldRecord(concat({be(2, 2), be(1, 2), Bytes{0x0C, 0, 0, 4}, be(1, 2), be(9, 2)}))};
         },
         [](const LoadModule& m) { EXPECT_EQ(m.cesd[0].rld.size(), 1u); }},
        {"zeroLengthRecordIsIgnored",
         [&] { return std::vector<Bytes>{Bytes{}, cesd, Bytes{}}; },
         [](const LoadModule& m) { EXPECT_EQ(m.cesd.size(), 2u); }},
        {"textFillsTheModuleExactly",
         [&] { return std::vector<Bytes>{cesd, controlRecord(0x0D, 0x08, 0x18, {}, concat({be(1, 2), be(0x18, 2)})), Bytes(0x18, 0x77)}; },
         [](const LoadModule& m) {
             // The text starts at 0x08 and its 0x18 bytes end at 0x20, the module size, which is
             // the furthest a record may reach. The byte in front belongs to no text record and
             // stays zero.
             EXPECT_EQ(m.text[0x07], 0x00);
             EXPECT_EQ(m.text[0x08], 0x77);
             EXPECT_EQ(m.text[0x1F], 0x77);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Bytes> records = c.records();
        LoadModuleStats stats;
        stats.moduleSize = 0x20;
        const Outcome out = readAll(libraryOf(records, stats).entry, records);
        ASSERT_TRUE(out.module.ok()) << out.module.message();
        c.check(out.module.value());
    }
}

TEST(LoadModuleReader, ScatterPaddingAfterTheTranslateTable) {
    // Record 1 fills 4 of the 6 translate bytes; record 2 takes the last 2, passes over 2
    // bytes of padding and starts the scatter table.
    const Bytes cesd = cesdRecord(1, {sdEntry("A", 0, 8)});
    // Six translate bytes are padded to the next multiple of four, eight, which accounts for the
    // two 0xEE bytes. Neither table may contain them.
    const std::vector<Bytes> records = {cesd, scatterRecord(Bytes{1, 2, 3, 4}),
                                        scatterRecord(Bytes{5, 6, 0xEE, 0xEE, 9, 8, 7, 6})};
    LoadModuleStats stats;
    stats.moduleSize = 8;
    // The flag and the two lengths below tell the reader that scatter records belong to this
    // module and where one table ends and the other begins; a scatter record in a module with none
    // of them is refused, as RefusedMembers shows.
    stats.attributes1 |= 0x04;
    stats.translateTableLength = 6;
    stats.scatterTableLength = 4;
    const Outcome out = readAll(libraryOf(records, stats).entry, records);
    ASSERT_TRUE(out.module.ok()) << out.module.message();
    EXPECT_EQ(out.module.value().translateTable, (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(out.module.value().scatterTable, (Bytes{9, 8, 7, 6}));
}

// Every refusal, with the record it names.
TEST(LoadModuleReader, RefusedMembers) {
    // A is a section (ESDID 1), L a label in it (2) and E an external (3). The refused references
    // below use 2 and 3, which exist but are not sections, as well as numbers that do not exist at
    // all.
    const Bytes cesd = cesdRecord(1, {sdEntry("A", 0, 0x10), lrEntry("L", 4, 1), erEntry("E")});
    const Bytes goodText = controlRecord(0x01, 0, 0x10, {}, concat({be(1, 2), be(0x10, 2)}));
    // Writes the count field independently of the entries present, so the two can disagree. A
    // count of 24 is refused even when 24 bytes follow, since it is no multiple of the 16-byte
    // entry.
    auto cesdWithCount = [](std::uint32_t count, std::size_t entries) {
        Bytes r = cesdRecord(1, std::vector<Bytes>(entries, sdEntry("A", 0, 8)));
        putField(r, 6, count, 2);
        return r;
    };
    auto rld = [](Bytes data) { return rldRecord(data); };
    struct Case {
        const char* name;
        std::vector<Bytes> records;
        std::string message;
        // Matches the length of section A. Only the case of a module size of zero overrides it.
        std::uint32_t moduleSize = 0x10;
    };
    // Record numbers in the messages count from 1 with the CESD record first, so a bad record
    // right after it is 2 and the text behind a control record is 3. Several cases miss by one
    // byte: the cut translator has 14 of 15 bytes, the IDENTIFY item asks for 5 with 4 left, and
    // the scatter record has 4 + 1021 = 1025. Type X'88' is reported as 08 because the high bit is
    // removed first.
    const std::vector<Case> cases = {
        {"cesdCountZero", {cesdWithCount(0, 1)}, "Load module CESD record is invalid"},
        {"cesdCount241", {cesdWithCount(241, 16)}, "Load module CESD record is invalid"},
        {"cesdCount24", {concat({cesdWithCount(24, 1), Bytes(8, 0)})}, "Load module CESD record is invalid"},
        {"cesdCountNotLength", {cesdWithCount(32, 1)}, "Load module CESD record is invalid"},
        {"cesdTooShort", {Bytes{0x20, 0, 0, 0, 0, 1}}, "Load module CESD record is invalid"},
        {"cesdTypeX14", {cesdRecord(1, {cesdEntry("A", 0x14, 0, 0, 8)})}, "Load module CESD entry type 14 is not supported"},
        {"cesdTypeLd", {cesdRecord(1, {cesdEntry("A", 0x01, 0, 0, 8)})}, "Load module CESD entry type 01 is not supported"},
        {"cesdTypeReduced", {cesdRecord(1, {cesdEntry("A", 0x88, 0, 0, 8)})}, "Load module CESD entry type 08 is not supported"},
        {"symNotCards", {cesd, concat({Bytes{0x40, 0}, be(40, 2), Bytes(40, 0)})}, "Load module SYM record 2 is invalid"},
        {"symCountNotLength", {cesd, concat({Bytes{0x40, 0}, be(160, 2), Bytes(80, 0)})}, "Load module SYM record 2 is invalid"},
        {"idrLengthByte", {cesd, concat({Bytes{0x80, 9, 0x81}, Bytes(5, 0)})}, "Load module IDR record 2 is invalid"},
        {"idrTooShort", {cesd, Bytes{0x80, 2, 0x81}}, "Load module IDR record 2 is invalid"},
        {"linkEditOf16", {cesd, idrRecord(0x82, Bytes(16, 0xF1))}, "Load module linkedit IDR data is invalid"},
        {"idrSubtype3", {cesd, idrRecord(0x83, Bytes(4, 0))}, "Load module ID subtype 03 is not supported"},
        {"idrSubtype0", {cesd, idrRecord(0x80, Bytes(4, 0))}, "Load module ID subtype 00 is not supported"},
        {"translatorCountTwo",
         {cesd, idrRecord(0x84, concat({be(0x8001, 2), Bytes{2}, Bytes(45, 0xF0)}))},
         "Load module translator IDR data is invalid"},
        {"translatorCut",
         {cesd, idrRecord(0x84, concat({be(0x8001, 2), Bytes{0}, Bytes(14, 0xF0)}))},
         "Load module translator IDR data is invalid"},
        {"translatorListWithoutEnd", {cesd, idrRecord(0x84, concat({be(1, 2), be(1, 2)}))},
         "Load module translator IDR data is invalid"},
        {"translatorUndefined",
         {cesd, idrRecord(0x84, translatorGroup({1, 9}, {translatorEntry("T", 1, 1, 0x21001F)}))},
         "Load module translator IDR ESID value 0009 is not defined"},
        {"translatorOfALabel",
         {cesd, idrRecord(0x84, translatorGroup({2}, {translatorEntry("T", 1, 1, 0x21001F)}))},
         "Load module translator IDR ESID value 0002 is not defined"},
        {"identifySixBytesLeft", {cesd, idrRecord(0x88, concat({identifyItem(1, "A"), Bytes(6, 0)}))},
         "Load module IDENTIFY IDR data is invalid"},
        {"identifyLongerThanLeft", {cesd, idrRecord(0x88, concat({be(1, 2), Bytes{0, 0, 0, 5}, Bytes(4, 0xC1)}))},
         "Load module IDENTIFY IDR data is invalid"},
        {"identifyLongerThan40", {cesd, idrRecord(0x88, identifyItem(1, std::string(41, 'Q')))},
         "Load module IDENTIFY IDR data is invalid"},
        {"identifyOfAnExternal", {cesd, idrRecord(0x88, identifyItem(3, "A"))},
         "Load module IDENTIFY IDR ESID value 0003 is not defined"},
        {"scatter7Bytes", {cesd, concat({Bytes{0x10, 0}, be(3, 2), Bytes(3, 0)})}, "Load module scatter table record 2 is invalid"},
        {"scatter1025Bytes", {cesd, scatterRecord(Bytes(1021, 0))}, "Load module scatter table record 2 is invalid"},
        {"scatterByteOne", {cesd, concat({Bytes{0x10, 1}, be(4, 2), Bytes(4, 0)})}, "Load module scatter table record 2 is invalid"},
        {"scatterWithoutTables", {cesd, scatterRecord(Bytes(4, 0))}, "Load module scatter table record 2 is invalid"},
        {"missingEndingIdr",
         {cesd, idrRecord(0x01, Bytes(4, 0)), idrRecord(0x04, Bytes(4, 0)), goodText},
         "Missing ending load module IDR record at record 4"},
        {"controlOf16Bytes", {cesd, Bytes{0x01, 0, 0, 0, 0, 0, 0, 0, 0x06, 0, 0, 0, 0x40, 0, 0, 0x10}},
         "Load module control record 2 is invalid"},
        {"controlLengths", {cesd, concat({goodText, Bytes{0}})}, "Load module control record 2 is invalid"},
        {"rldOf4Bytes", {cesd, rld(concat({be(1, 2), be(1, 2)}))}, "Load module RLD data is invalid"},
        {"rldNotWords", {cesd, rld(concat({be(1, 2), be(1, 2), Bytes{0x0C, 0, 0, 0, 0}}))}, "Load module RLD data is invalid"},
        {"rldBeforeCesd", {rld(concat({be(1, 2), be(1, 2), Bytes{0x0C, 0, 0, 0}}))}, "Load module RLD data is invalid"},
        {"rldPositionUndefined", {cesd, rld(concat({be(1, 2), be(5, 2), Bytes{0x0C, 0, 0, 0}}))},
         "Load module RLD position ESID value 0005 is not defined"},
        {"rldPositionAnExternal", {cesd, rld(concat({be(1, 2), be(3, 2), Bytes{0x0C, 0, 0, 0}}))},
         "Load module RLD position ESID value 0003 is not defined"},
        {"overlayRecord", {cesd, Bytes{0x05, 0, 0, 0}}, "Load module record 2 ID 05 is not supported"},
        {"unknownRecord", {cesd, Bytes{0xFF}}, "Load module record 2 ID FF is not supported"},
        {"textBeyondModuleSize",
         {cesd, controlRecord(0x01, 8, 0x10, {}, concat({be(1, 2), be(0x10, 2)})), Bytes(0x10, 0)},
         "Load module text record 3 is invalid"},
        {"textAddressBeyondModule",
         {cesd, controlRecord(0x01, 0xFFFFFF, 1, {}, concat({be(1, 2), be(1, 2)})), Bytes(1, 0)},
         "Load module text record 3 is invalid"},
        {"textWithModuleSizeZero", {cesd, goodText, Bytes(1, 0)}, "Load module text record 3 is invalid", 0},
        {"noCesd", {idrRecord(0x81, Bytes(4, 0))}, "Load module contains no CESD records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadModuleStats stats;
        stats.moduleSize = c.moduleSize;
        const Outcome out = readAll(libraryOf(c.records, stats).entry, c.records);
        ASSERT_TRUE(out.module.failed());
        EXPECT_EQ(out.module.message(), c.message);
        EXPECT_EQ(out.module.severity(), RC_REFUSED);
    }
}

// The records stay the same throughout; only the user data of the directory entry changes, so a
// refusal can come from nothing else.
TEST(LoadModuleReader, DirectoryEntryAnnouncingMissingSections) {
    const std::vector<Bytes> records = {cesdRecord(1, {sdEntry("A", 0, 8)})};
    LoadModuleStats stats;
    stats.moduleSize = 8;
    PdsSpec lib = loadLibrarySpec();
    lib.members = {loadModuleMember("PROG", records, stats)};
    struct Case {
        const char* name;
        Bytes userData;
    };
    PdsImage image = buildPdsImage(lib);
    const MemberEntry good = directoryEntry(image, "PROG");
    // User data begins at byte 12 of a directory entry. Offsets below are therefore written as
    // entry offset minus 12, to keep them comparable with the layout of the whole entry.
    Bytes base(good.bytes.begin() + 12, good.bytes.begin() + 12 + good.userDataLength());
    Bytes scatter = base;
    scatter[20 - 12] |= 0x04;  // scatter section promised, user data ends at 36
    Bytes ssi = base;
    ssi[30 - 12] |= 0x10;      // SSI promised, user data ends at 36
    // 22 bytes of user data end at byte 34 of the entry, where the authorization code would stand.
    Bytes code = Bytes(base.begin(), base.begin() + 22);  // authorization code cut off
    for (const Case& c : {Case{"scatter", scatter}, Case{"ssi", ssi}, Case{"authorization", code}}) {
        SCOPED_TRACE(c.name);
        lib.members[0].userData = c.userData;
        const PdsImage damaged = buildPdsImage(lib);
        const Outcome out = readAll(directoryEntry(damaged, "PROG"), records);
        ASSERT_TRUE(out.module.failed());
        EXPECT_EQ(out.module.message(), "Load module directory entry is invalid");
    }
    // The counter-check: with the unchanged user data the same records are accepted, so the three
    // refusals above are due to the changes made and not to the member itself.
    lib.members[0].userData = base;
    EXPECT_TRUE(readAll(directoryEntry(buildPdsImage(lib), "PROG"), records).module.ok());
}

}  // namespace
}  // namespace opl
