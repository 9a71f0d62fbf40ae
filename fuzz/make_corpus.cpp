// Writes the seed corpus of the fuzz targets: one small transmitted file for each
// structure the reader and the extract engine tell apart, made by the fixture builder.
// Usage: make_corpus <folder>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "deck_builder.h"
#include "load_module_builder.h"
#include "pds_builder.h"
#include "tape_seeds.h"
#include "xmit_builder.h"

namespace {

using namespace opl::fixture;

// A file of the corpus: its name in the folder and the function that builds its bytes. Nothing is
// built until main calls make, just before writing.
struct Seed {
    const char* name;
    std::function<Bytes()> make;
};

XmitSpec withDataSets(std::vector<DataSetSpec> dataSets) {
    XmitSpec spec;
    spec.dataSets = std::move(dataSets);
    return spec;
}

std::vector<std::string> lines(const char* stem, int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back(std::string(stem) + " LINE " + std::to_string(i) + "   ");
    return out;
}

// The base of many seeds below, each of which changes its own copy. The order of the members is
// relied on: pds-aliases.xmi reaches ALPHA as members[0] and GAMMA as members[3].
PdsSpec sourceLibrary() {
    PdsSpec pds = pdsSpec("USER1.SOURCE.JCL", RECFM_F | RECFM_B, 80, 800);
    // Blocks of 800 hold ten records of 80, so the 12 lines of ALPHA need a second block. ALPHA
    // and BETA carry ISPF statistics, EMPTY and GAMMA do not, which gives directory entries of
    // both kinds.
    pds.members = {textMember("ALPHA", lines("//ALPHA JOB", 12), IspfStats{}),
                   textMember("BETA", {"HELLO", "\tTABBED\tTEXT        X"}, IspfStats{}),
                   textMember("EMPTY", {}), textMember("GAMMA", lines("* GAMMA", 3))};
    return pds;
}

// lrecl must be at least 4: the length of a line in member TWO is computed as lrecl - 4, and a
// negative result would become a huge size.
PdsSpec variableLibrary(std::uint8_t recfm, std::int32_t lrecl, std::int32_t blksize) {
    PdsSpec pds = pdsSpec("USER1.REXX", recfm, lrecl, blksize);
    // The LRECL of variable records counts the 4-byte descriptor, so TWO starts with the longest
    // line allowed: 80 characters for an LRECL of 84. With LRECL 100 and blocks of 60 that line
    // has 96 characters and has to be split over several blocks.
    pds.members = {textMember("ONE", {"SAY 'HELLO'", " ", "EXIT 0"}, IspfStats{}),
                   textMember("TWO", {std::string(static_cast<std::size_t>(lrecl - 4), 'X'), "SHORT"}),
                   textMember("THREE", lines("/* REXX */", 6))};
    return pds;
}

PdsSpec loadLibrary() {
    PdsSpec pds = pdsSpec("USER1.LOAD", RECFM_U, 0, 1024);
    // The records of this library are put together by hand, not by loadModuleRecords as in
    // delinkLibrary. The 16 agrees with the one entry after the 8-byte head: a name padded to 8
    // and 8 more bytes. PROGA and PROGB share this record, so a change here reaches both.
    const Bytes cesd = concat({Bytes{0x20, 0, 0, 0}, be(16, 2), be(1, 2), ebcdicPadded("PROGA", 8),
                               Bytes{0x00, 0, 0, 0, 0, 0, 0, 0x40}});
    const Bytes control = concat({Bytes{0x01, 0, 0, 0}, be(4, 2), be(0, 2), Bytes(8, 0), Bytes(4, 0)});
    LoadModuleStats stats;
    LoadModuleStats reentrant;
    reentrant.attributes1 = 0x82;
    reentrant.amode = 2;
    reentrant.rmodeAny = true;
    pds.members = {loadModuleMember("PROGA", {cesd, control, Bytes(64, 0x47)}, stats),
                   loadModuleMember("PROGB", {cesd, control, Bytes(300, 0x58), control, Bytes(20, 0x07)}, reentrant)};
    // Aliases are attached by index, so this must follow the assignment of the members, and PROGA
    // must stay first.
    pds.members[0].aliases = {{"PROGA1", 8}};
    return pds;
}

// Modules with what delink treats apart: private code, labels, an external and a
// never-call reference, a pseudo register, common; A-, V-, Q-type, CXD, negative, 8-byte
// and relative-immediate constants; translator and IDENTIFY data, SYM cards, an alias at a
// label.
PdsSpec delinkLibrary() {
    PdsSpec pds = loadLibrarySpec("USER1.DELINK");
    LoadModuleSpec m;
    // Entries are numbered from 1 in this order, labels included: MAIN is 1, the private code 2,
    // SUB 3, up to WEAK as 10. The labels, the translator groups, the identify item and the
    // relocation items use these numbers, so an entry put in the middle shifts them all. The
    // sections adjoin: MAIN from 0, private code from 0x40, SUB from 0x58, COMMON from 0x78.
    m.cesd = {sdEntry("MAIN", 0, 0x40), pcEntry(0x40, 0x18),    sdEntry("SUB", 0x58, 0x20),
              lrEntry("MAINE", 0x10, 1), lrEntry("SUBE", 0x60, 3), prEntry("PRV", 4),
              cmEntry("COMMON", 0x78, 0x10), erEntry("EXT"),     erEntry("NEVER", true),
              wxEntry("WEAK")};
    // MAIN and SUB share one translator entry, while the private code, section 2, has two of its
    // own.
    m.translatorIdr = concat({translatorGroup({1, 3}, {translatorEntry("5741SC103", 2, 1, 0x21112F)}),
                              translatorGroup({2}, {translatorEntry("5741SC103", 2, 1, 0x21112F),
                                                    translatorEntry("5752SC104", 3, 8, 0x98365F)})});
    m.identifyIdr = identifyItem(1, "V1 'A' OK");
    // The 12 counts the data after the 16-byte head of the card: two groups of 4 bytes with the
    // 4-byte name between them. It must change with them.
    Bytes sym = concat({Bytes{0x02}, ebcdic("SYM"), Bytes(6, 0x40), Bytes{0x00, 12}, Bytes(4, 0x40),
                        Bytes{0x13, 0, 0, 0}, ebcdicPadded("MAIN", 4), Bytes{0x13, 0, 0, 0x58}});
    sym.resize(80, 0x40);
    m.symCards = {sym};
    // The text covers MAIN, the private code and SUB, 0x40 + 0x18 + 0x20 = 0x78 bytes. COMMON
    // begins where it ends and has no text.
    Bytes text = Bytes(0x78, 0x47);
    // An item holds the number of the entry referred to, that of the section the constant lies in,
    // a flag byte and an address, which must fall in that section. {7, 3, 0x0C, 0x5C} is a
    // constant at 0x5C in SUB, which runs from 0x58 to 0x77, and refers to COMMON.
    m.text = {{0, text,
               {{2, 1, 0x0C, 0x00}, {2, 1, 0x1C, 0x04}, {3, 1, 0x0C, 0x08}, {5, 1, 0x0C, 0x0C},
                {6, 1, 0x2C, 0x18}, {0, 1, 0x3C, 0x1C}, {4, 1, 0x0E, 0x20}, {8, 1, 0x9C, 0x24},
                {10, 1, 0x9C, 0x28}, {1, 1, 0x4C, 0x30}, {4, 2, 0x78, 0x42}, {1, 3, 0x08, 0x58},
                {7, 3, 0x0C, 0x5C}, {1, 2, 0x1C, 0x48}}}};
    // The statistics are derived from m, so m must be complete here; the fields set below then
    // replace derived values. The entry point 0x10 is the address of the label MAINE.
    LoadModuleStats stats = moduleStats(m);
    stats.attributes1 = 0xC2;
    stats.entryPoint = 0x10;
    stats.amode = 2;
    PdsMember member = loadModuleMember("DELINK", loadModuleRecords(m), stats);
    // ALTE points to the address of SUBE under a name the module does not define, whereas MAINE is
    // both an alias and a label at the same address.
    member.aliases = {{"ALTE", 0x60}, {"MAINE", 0x10}};
    pds.members = {member};
    return pds;
}

// Form A of a packed member: header, then the control bytes of the stream.
PdsSpec packedLibrary() {
    PdsSpec pds = pdsSpec("USER1.PACKED", RECFM_F | RECFM_B, 80, 800);
    PdsMember packed;
    packed.name = "PACKED";
    Bytes first = concat({Bytes{0x00, 0x01, 0x40, 0xC6, 0x00, 0x00}, be(80, 2),
                          Bytes{0x05, 0x81, 0xC1, 0xC2, 0x7A, 0x02, 0x5C, 0x10, 0x83}, ebcdic("END"), Bytes{0xFF}});
    // The library has fixed records of 80 bytes, so the short stream is filled up with EBCDIC
    // blanks.
    first.resize(80, 0x40);
    packed.records = {first};
    PdsMember formB;
    formB.name = "FORMB";
    // The head of this form is two bytes longer: the 80 stands at offset 8, in the other form at
    // offset 6. The member also takes two records, not one.
    Bytes b = concat({Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0xC6, 0x00, 0x00}, be(80, 2), Bytes{0x7A, 0x4F}});
    b.resize(80, 0x40);
    Bytes b2 = concat({Bytes{0x00, 0x00}, Bytes{0xC1, 0x82, 0xC3, 0xC4, 0xC5, 0x03, 0xFF}});
    b2.resize(80, 0x40);
    formB.records = {b, b2};
    // PLAIN is not packed, so one library makes the reader tell the kinds apart member by member.
    pds.members = {packed, formB, textMember("PLAIN", {"NOT PACKED"})};
    return pds;
}

// The list is built on the first call and kept. Names must differ, because they all become files
// in the same folder.
const std::vector<Seed>& seeds() {
    static const std::vector<Seed> all = {
        {"seq-fb.xmi", [] {
             return buildXmit(withDataSets({sequentialDataSet("USER1.TEXT", RECFM_F | RECFM_B, 80, 3120,
                                                              lines("RECORD", 5))}));
         }},
        {"seq-vb.xmi", [] {
             // The 80 characters and the 4-byte descriptor fill the LRECL of 84 exactly; an empty
             // line and a line starting with a tab stand beside it.
             return buildXmit(withDataSets({sequentialDataSet("USER1.VB", RECFM_V | RECFM_B, 84, 6233,
                                                              {"SHORT", "", std::string(80, 'V'), "\tTAB"})}));
         }},
        {"seq-u-nodsn.xmi", [] {
             return buildXmit(withDataSets({sequentialDataSet("", RECFM_U, 0, 200, {"BLOCK ONE", "BLOCK TWO"})}));
         }},
        {"seq-one-long-record.xmi", [] {
             // Made without lines, since the data is put in below as one logical record of 4 * 80
             // = 320 bytes. The ends of the cards then follow from the LRECL and not from the
             // record's own end.
             DataSetSpec d = sequentialDataSet("USER1.LONG", RECFM_F | RECFM_B, 80, 3200, {});
             Bytes all;
             for (const std::string& l : lines("CARD", 4)) {
                 Bytes r = ebcdic(l);
                 r.resize(80, 0x40);
                 all.insert(all.end(), r.begin(), r.end());
             }
             d.data = {dataRecord(all)};
             return buildXmit(withDataSets({d}));
         }},
        {"seq-small-segments.xmi", [] {
             SegmentOptions small;
             // With at most 40 bytes to a segment, a record of 80 cannot travel in one piece and
             // has to be joined again by the reader.
             small.maxSegment = 40;
             return buildXmit(withDataSets({sequentialDataSet("USER1.SMALL", RECFM_F, 80, 80, lines("SEG", 3))}),
                              small);
         }},
        {"messages.xmi", [] { return buildXmit(withDataSets({messageDataSet({"MESSAGE ONE   ", "TWO"})})); }},
        {"several.xmi", [] {
             // Three kinds of data set in one file, so data set numbers beyond 1 are reached. The
             // block size 259 is the LRECL of 255 and the 4-byte block descriptor.
             return buildXmit(withDataSets({messageDataSet({"SENT WITH A LIBRARY"}), pdsDataSet(sourceLibrary()),
                                            sequentialDataSet("USER1.NOTES", RECFM_V, 255, 259, {"NOTE"})}));
         }},
        {"no-data-sets.xmi", [] {
             XmitSpec spec;
             spec.time.clear();
             spec.announcedCount = 0;
             // Nothing is read after an INMR01 that announces no data sets; the record
             // after it only brings the file to its least size.
             std::vector<LogicalRecord> records = logicalRecords(spec);
             // The record goes in before the segments are made, so it is framed like the others.
             // Position 1 is directly after INMR01, the first record.
             records.insert(records.begin() + 1, dataRecord(Bytes(120, 0x40)));
             return segmentRecords(records);
         }},
        {"pds-fb-ispf.xmi", [] { return buildPdsXmit(sourceLibrary()); }},
        {"pds-fb-unblocked.xmi", [] {
             PdsSpec pds = sourceLibrary();
             // Format and block size change together: without blocking, a block holds one record,
             // so its size is the LRECL of 80.
             pds.recfm = RECFM_F;
             pds.blksize = 80;
             return buildPdsXmit(pds);
         }},
        {"pds-vb.xmi", [] { return buildPdsXmit(variableLibrary(RECFM_V | RECFM_B, 84, 200)); }},
        {"pds-vbs.xmi", [] { return buildPdsXmit(variableLibrary(RECFM_V | RECFM_B | RECFM_S, 100, 60)); }},
        {"pds-vs.xmi", [] { return buildPdsXmit(variableLibrary(RECFM_V | RECFM_S, 100, 40)); }},
        {"pds-vb-huge-lrecl.xmi", [] {
             // A declared LRECL of 16 MB: a fixed-length extract pads every record to it.
             PdsSpec pds = variableLibrary(RECFM_V | RECFM_B, 84, 15050);
             // Set only after the library is made. Passed to variableLibrary, this LRECL would
             // make the first line of member TWO about 16 MB long; so it stays at 80 characters.
             pds.lrecl = 16713215;
             return buildPdsXmit(pds);
         }},
        {"pds-u.xmi", [] {
             PdsSpec pds = pdsSpec("USER1.DATA", RECFM_U, 0, 100);
             // Undefined format has no record lengths, so a block is read as a record. The line of
             // 100 characters fills the largest block exactly.
             pds.members = {textMember("BLOCKS", {"FIRST BLOCK", std::string(100, 'U')}), textMember("ONE", {"1"})};
             return buildPdsXmit(pds);
         }},
        {"pds-aliases.xmi", [] {
             PdsSpec pds = sourceLibrary();
             pds.members[0].aliases = {{"ALPHA2"}, {"AONE"}};
             pds.members[3].aliases = {{"G"}};
             // A directory entry written as given, with no member built for it, beside the aliases
             // that do belong to members.
             pds.rawEntries = {RawDirectoryEntry{"ORPHAN", 0x7F0001, true, {}, std::nullopt}};
             return buildPdsXmit(pds);
         }},
        {"pds-unusable-names.xmi", [] {
             PdsSpec pds = pdsSpec();
             // Put into an output path as they stand, such names could lead out of the folder or
             // below it: ../UP with .txt would give ../UP.txt. The extract target reports a target
             // of that kind. GOOD is an ordinary member beside them.
             pds.members = {textMember("../UP", {"ESCAPE"}), textMember("..", {"UP"}), textMember("A/B", {"SUB"}),
                            textMember("GOOD", {"G"})};
             return buildPdsXmit(pds);
         }},
        {"pds-empty-directory.xmi", [] { return buildPdsXmit(pdsSpec("USER1.EMPTY")); }},
        {"pds-directory-records.xmi", [] {
             PdsSpec pds = sourceLibrary();
             // The members are those of pds-fb-ispf.xmi; the settings here change how directory
             // and data are cut into records, so a reader may not count on one fixed grouping.
             pds.directoryBlocksPerRecord = 1;
             pds.spareDirectoryBlocks = 2;
             pds.endMarkerOwnRecord = true;
             pds.blockPerRecord = true;
             return buildPdsXmit(pds);
         }},
        {"pds-extents.xmi", [] {
             PdsSpec pds = sourceLibrary();
             // A track of 1600 bytes holds at most two blocks of 800, so the library soon runs on
             // to further tracks.
             pds.trackCapacity = 1600;
             pds.tracksPerCylinder = 2;
             // Read as cylinder and head of the first and last track, with two tracks to a
             // cylinder, the extents have 2, 2 and 4 tracks. The second lies on a lower cylinder
             // than the first, so addresses do not rise with the position in the library.
             pds.extents = {{3, 0, 3, 1}, {1, 0, 1, 1}, {7, 1, 9, 0}};
             pds.copyr1Length = 56;
             pds.controlRecordCount = 2;
             return buildPdsXmit(pds);
         }},
        {"pds-passed-over-block.xmi", [] {
             PdsSpec pds = sourceLibrary();
             // The image is built as a separate step so that a byte can be changed before it is
             // wrapped for transmission.
             PdsImage image = buildPdsImage(pds);
             // Flag X'E0' on the first unit of the first member: its data is passed over.
             if (!image.memberRecords.empty() && image.memberRecords[0].size() >= 12) image.memberRecords[0][0] = 0xE0;
             return buildPdsXmit(pds, image);
         }},
        {"pds-packed.xmi", [] { return buildPdsXmit(packedLibrary()); }},
        {"loadlib.xmi", [] { return buildPdsXmit(loadLibrary()); }},
        {"loadlib-delink.xmi", [] { return buildPdsXmit(delinkLibrary()); }},
        {"loadlib-with-ispf-member.xmi", [] {
             PdsSpec pds = loadLibrary();
             // A text member among load modules: what holds for the library as a whole does not
             // hold for this member.
             pds.members.push_back(textMember("NOTLOAD", {"X"}, IspfStats{}));
             return buildPdsXmit(pds);
         }},
        {"loadlib-every-record.xmi", [] {
             // Every load-module record kind: CESD with null entries and section flags,
             // IDR of the four subtypes (translator data across records), SYM, control and
             // RLD records with continued items, text; aliases, SSI and an authorization code.
             LoadModuleSpec m;
             m.cesdFlags = 0x80;
             // Eight entries at three to a record make records of 3, 3 and 2, so entry numbers
             // have to run on across records.
             m.cesdPerRecord = 3;
             // The null entry takes number 1, so PROG is 2 and the private code 6; the label PROGE
             // and the translator group refer to them by these numbers.
             m.cesd = {nullEntry(), sdEntry("PROG", 0, 0x40, 0x0A), lrEntry("PROGE", 0x10, 2), erEntry("SUB"),
                       wxEntry("WEAK", true), pcEntry(0x40, 0x20), cmEntry("COMMON", 0x60, 0x10), prEntry("PR", 4)};
             m.translatorIdr = translatorGroup({2, 6}, {translatorEntry("5741SC103", 2, 1, 0x21112F)});
             m.translatorPerRecord = 10;
             m.identifyIdr = identifyItem(2, "SEED");
             m.symCards = {Bytes(80, 0xC1), Bytes(80, 0xC2)};
             // One piece of text for each section, PROG at 0 and the private code at 0x40, each
             // followed by its own relocation items.
             m.text = {{0, Bytes(0x40, 0x47), {{4, 2, 0x1C, 0x04}, {4, 2, 0x9C, 0x08}, {2, 2, 0x08, 0x0C}, {9, 2, 0x0C, 0x10}}},
                       {0x40, Bytes(0x20, 0x58), {{3, 6, 0x70, 0x40}, {0, 6, 0x30, 0x44}}}};
             LoadModuleStats stats;
             stats.attributes1 = 0xC2;
             stats.amode = 2;
             stats.authorizationCode = 1;
             stats.ssi = std::array<std::uint8_t, 4>{0x01, 0x02, 0x03, 0x04};
             PdsSpec pds = loadLibrarySpec("USER1.LOADLIB", 1024);
             pds.members = {loadModuleMember("PROG", loadModuleRecords(m), moduleStats(m, stats))};
             // The alias has the address of the label PROGE, 0x10, but another name.
             pds.members[0].aliases = {{"PROGA", 0x10}};
             return buildPdsXmit(pds);
         }},
        {"loadlib-scatter.xmi", [] {
             LoadModuleSpec m;
             m.cesd = {sdEntry("SCAT", 0, 0x30)};
             // The two tables hold a repeated fill byte, not values worked out from the section.
             m.translateTable = Bytes(6, 0x11);
             m.scatterTable = Bytes(12, 0x22);
             m.text = {{0, Bytes(0x30, 0x90)}};
             PdsSpec pds = loadLibrarySpec("USER1.LOADLIB", 1024);
             pds.members = {loadModuleMember("SCAT", loadModuleRecords(m), moduleStats(m))};
             return buildPdsXmit(pds);
         }},
        {"loadlib-refused.xmi", [] {
             // A text record beyond the module size, after a member that reads.
             LoadModuleSpec good;
             good.cesd = {sdEntry("GOOD", 0, 8)};
             good.text = {{0, Bytes(8, 0x07)}};
             LoadModuleStats small;
             // The directory states 4 bytes while the text has 8. Both members share the same
             // records, so this size is what sets LARGE apart from GOOD.
             small.moduleSize = 4;
             PdsSpec pds = loadLibrarySpec("USER1.LOADLIB", 1024);
             pds.members = {loadModuleMember("GOOD", loadModuleRecords(good), moduleStats(good)),
                            loadModuleMember("LARGE", loadModuleRecords(good), small)};
             return buildPdsXmit(pds);
         }},
        {"pdse-sms-flag.xmi", [] {
             PdsSpec pds = sourceLibrary();
             // Nothing else differs from pds-fb-ispf.xmi, so a difference in the outcome comes
             // from this flag.
             pds.smsFlags = 0x08;
             return buildPdsXmit(pds);
         }},
        {"pdse-unload-loadlib.xmi", [] {
             PdsSpec pds = loadLibrary();
             // The library is that of loadlib.xmi, with the unload flags as the one change.
             pds.unloadFlags = 0x48;
             return buildPdsXmit(pds);
         }},
        {"pds-unknown-unload.xmi", [] {
             PdsSpec pds = sourceLibrary();
             pds.unloadFlags = 0x80;
             return buildPdsXmit(pds);
         }},
        {"pds-encrypted.xmi", [] {
             PdsSpec pds = sourceLibrary();
             pds.encrypted = true;
             return buildPdsXmit(pds);
         }},
        // Object decks for the binder: two decks that refer to each other, every kind of
        // constant, statements, and a second module after the first NAME.
        {"deck-two-modules.obj", [] {
             DeckBuilder d;
             // In an object deck a label takes no number of its own, unlike in the CESD of a
             // module: MAIN is 1, SUB 2, PR1 3 and COM 4. The relocation items below count this
             // way, so {4, 1, 0x0E, 24} refers to COM.
             d.esd(1, {sd("MAIN", 0, 0x40), ld("INNER", 0x10, 1), er("SUB"), pr("PR1", 4, 3), cm("COM", 8)})
                 .txt(1, 0, Bytes(0x40, 0x47))
                 .rld({{1, 1, 0x0C, 0}, {2, 1, 0x1C, 4}, {2, 1, 0x04, 8}, {3, 1, 0x2C, 12}, {0, 1, 0x3C, 16},
                       {2, 1, 0x78, 20}, {4, 1, 0x0E, 24}, {1, 1, 0x4C, 32}})
                 .end(1, 0, std::make_pair(std::string("5741SC103"), std::string("020121112")));
             // Numbering starts again with each deck: here SUB is 1 and the private code 2. SUB
             // begins at 0x100, so addresses in this deck are not offsets from zero; the constant
             // at 0x104 lies 4 bytes into SUB.
             d.esd(1, {sd("SUB", 0x100, 0x20), pc(0x120, 8)}).txt(1, 0x100, Bytes(0x20, 0x58)).rld({{2, 1, 0x0C, 0x104}}).end();
             d.sym(Bytes(24, 0x10));
             // Statements start with a blank because the binder expects the operation after column
             // 1. Those up to the first NAME belong to the first module, so they must stand before
             // it.
             d.statement(" SETOPT PARM(REUS=RENT,TEST)").statement(" LIBRARY *(NEVER)").statement(" IDENTIFY MAIN('V1')");
             d.statement(" PAGE SUB").statement(" SETSSI 01020304").statement(" SETCODE AC(1)");
             // INNER and, in the alias, SUB are names defined by the decks above and must be
             // renamed together with them.
             d.statement(" MODE RMODE(ANY),AMODE(31)").statement(" ENTRY INNER").statement(" ALIAS A1,A2(SUB)");
             d.statement(" NAME FIRST(R)");
             // After NAME a new module begins, with numbers from 1 again: the constant refers to
             // WEAK, number 2, which nothing here defines.
             d.esd(1, {sd("ONLY", 0, 8), wx("WEAK")}).txt(1, 0, Bytes(8, 1)).rld({{2, 1, 0x0C, 0}}).end();
             d.statement(" NAME SECOND");
             return d.bytes();
         }},
    };
    return all;
}

}  // namespace

// Returns 2 for a wrong call and 1 at the first file that cannot be written; files written before
// that stay.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus <folder>\n");
        return 2;
    }
    for (const Seed& seed : seeds()) {
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        if (!writeFile(path, seed.make())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    // These seeds come as finished bytes with their names, so there is no function to call. They
    // share the folder with the others, so their names must not repeat one of seeds().
    for (const auto& [name, bytes] : tapeSeeds()) {
        const std::string path = std::string(argv[1]) + "/" + name;
        if (!writeFile(path, bytes)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
