// Members of a load library extracted as text: each becomes its load-module report,
// through the extract call protocol, with the reader's refusals ending the extract.
#include <gtest/gtest.h>

#include "codepage/translation_tables.h"

#include <cctype>
#include <functional>

#include "../extract/extract_fixture.h"
#include "line_collector.h"
#include "load_module_builder.h"
#include "loadmod/load_module_dump.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// The null entry in front makes the section the second CESD entry, and the 2 in the label's owner,
// the translator group and the relocation items is that position. An entry inserted before it
// means changing all of these. The label lies at 8, the address that twoModules gives the alias
// PROGB1 as its entry point.
LoadModuleSpec moduleNamed(const std::string& name, std::size_t textLength) {
    LoadModuleSpec m;
    m.cesd = {nullEntry(), sdEntry(name, 0, static_cast<std::uint32_t>(textLength)), lrEntry(name + "E", 8, 2),
              erEntry("SUB")};
    m.translatorIdr = translatorGroup({2}, {translatorEntry("5741SC103", 2, 1, 0x21112F)});
    Bytes text(textLength);
    // The bytes run from 0xC1 to 0xC9, the EBCDIC letters A to I, and start again at i = 9, so the
    // text is printable.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(0xC1 + i % 9);
    m.text = {{0, text, {{4, 2, 0x1C, 0x04}, {3, 2, 0x0C, 0x08}}}};
    return m;
}

// The spec stays beside the image built from it because openPds takes both. A change to the spec
// does not reach the image until buildPdsImage runs again, and a change made in the image is lost
// when it does.
struct Library {
    PdsSpec spec;
    PdsImage image;
};

// PROGB (with the aliases PROGB1 and PROGB2) and PROGA, unloaded in that order.
Library twoModules() {
    Library lib{loadLibrarySpec(), {}};
    const LoadModuleSpec b = moduleNamed("PROGB", 0x30), a = moduleNamed("PROGA", 0x1000);
    lib.spec.members = {loadModuleMember("PROGB", loadModuleRecords(b), moduleStats(b)),
                        loadModuleMember("PROGA", loadModuleRecords(a), moduleStats(a))};
    lib.spec.members[0].aliases = {{"PROGB1", 0x08}, {"PROGB2"}};
    lib.image = buildPdsImage(lib.spec);
    return lib;
}

// The request keeps only the pointer from c_str(), so the pattern string must live until the
// extract has run. The tests therefore hold it in a named variable and do not pass a temporary.
ExtractRequest textRequest(const std::string& pattern, std::uint32_t lineEnd = LINE_END_UNIX) {
    ExtractRequest r;
    r.extractType = EXTRACT_TEXT;
    r.dataSetNumber = 1;
    r.outputPath = pattern.c_str();
    r.lineEnd = lineEnd;
    // Ignored for a load library: the report is ASCII lines of at most 120 characters.
    r.options = OPT_STRIP | OPT_ASCII;
    // If these two values were applied, blanks could become tabs and lines over 20 characters
    // would not fit, and the files would differ from reportText.
    r.tabWidth = 8;
    r.recordLength = 20;
    return r;
}

// The expected text comes from the dump itself, collected without the extract and its writer; the
// last line gets an ending too. The check is EXPECT_TRUE because ASSERT_TRUE needs a function that
// returns void.
std::string reportText(const LoadModule& module, const std::string& member, const std::string& lineEnd) {
    LineCollector lines;
    EXPECT_TRUE(dumpLoadModule(defaultTranslationTables(), module, member, lines).ok());
    std::string out;
    for (const std::string& l : lines.lines) out += l + lineEnd;
    return out;
}

// Counts the blocks laid out for the member in the image. A name that is not in the layout gives
// 0, which then shows as a failed comparison.
std::size_t recordsOf(const Library& lib, const std::string& name) {
    for (const MemberLayout& m : lib.image.layout)
        if (m.name == name) return m.blocks.size();
    return 0;
}

TEST(LoadModuleExtract, EveryMemberBecomesItsReport) {
    const Library lib = twoModules();
    for (const auto& [lineEnd, ending] : {std::pair{LINE_END_UNIX, std::string("\n")}, std::pair{LINE_END_DOS, std::string("\r\n")}}) {
        SCOPED_TRACE(lineEnd);
        // A new directory for each line ending, so that round 0 finds no files and its targets are
        // new.
        TempDir dir;
        auto file = openPds(dir, lib.spec, lib.image);
        const std::string pattern = dir.file("&m.txt");
        for (int round = 0; round < 2; ++round) {  // the second replaces the files
            ExtractRequest r = textRequest(pattern, lineEnd);
            const std::vector<Event> events = driveExtract(*file, r);
            // Two events per member, the target and then the written member, and one for the end:
            // 0 and 1 belong to PROGB, 2 and 3 to PROGA, in the order of unloading and not of the
            // names.
            ASSERT_EQ(events.size(), 5u);
            EXPECT_EQ(events[0].status, round == 0 ? targetNew : targetExists);
            EXPECT_EQ(events[1].status, memberWritten);
            EXPECT_EQ(events[1].memberName, "PROGB");
            EXPECT_EQ(events[1].recordCount, recordsOf(lib, "PROGB"));
            EXPECT_EQ(events[3].memberName, "PROGA");
            EXPECT_EQ(events[3].recordCount, recordsOf(lib, "PROGA"));
            EXPECT_EQ(events[4].status, finished);
            EXPECT_EQ(events[4].returnCode, 0u);
            EXPECT_EQ(events[4].recordCount, 0u) << "load module records are not records written";
            EXPECT_EQ(r.filesCreated, round == 0 ? 2u : 0u);
            EXPECT_EQ(r.filesReplaced, round == 0 ? 0u : 2u);
        }
        for (const char* name : {"PROGA", "PROGB"}) {
            std::string lower = name;
            // &m in the pattern stands for the member name in lower case, so the report of PROGA
            // is in proga.txt.
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(readFileText(dir.file(lower + ".txt")), reportText(readBuiltModule(lib.image, name), name, ending));
        }
        const std::string b = readFileText(dir.file("progb.txt"));
        // rfind with position 0 can match only at the very start, which makes this a test of how
        // the report begins.
        EXPECT_EQ(b.rfind("Dump of USER1.LOADLIB(PROGB)" + ending, 0), 0u);
        EXPECT_NE(b.find("Alias PROGB1   entry point: 000008" + ending), std::string::npos);
    }
}

TEST(LoadModuleExtract, AnAliasSelectedAloneNamesTheReport) {
    const Library lib = twoModules();
    TempDir dir;
    auto file = openPds(dir, lib.spec, lib.image);
    const std::string pattern = dir.file("&M");
    std::string name = "progb1";
    // The request points at this array and the array at the string, so both must outlive
    // driveExtract. The name is given in small letters and still selects PROGB1.
    char* names[] = {name.data()};
    ExtractRequest r = textRequest(pattern);
    r.memberNames = names;
    r.memberCount = 1;
    const std::vector<Event> events = driveExtract(*file, r);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].status, memberWritten);
    const std::string report = readFileText(dir.file("PROGB1"));
    EXPECT_EQ(report.rfind("Dump of USER1.LOADLIB(PROGB1)\n", 0), 0u);
    EXPECT_NE(report.find("\nEntry point: 000008\n"), std::string::npos) << "the alias's own entry point";
    EXPECT_EQ(report.find("\nAlias "), std::string::npos) << "an alias has no aliases";
}

// A refused member ends the extract: severity 12, the transmitted file named, no file
// left for it, the files of the members before it kept.
TEST(LoadModuleExtract, RefusedMemberEndsTheExtract) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Bytes>&)> damage;
        std::string message;
    };
    // The messages count records from 1 and the lambdas index them from 0: r[5] is text record 6.
    // In the last case r[3] is left without the 0x80 bit that marks the last IDR record, and the
    // reader notices at the record after it, r[4], reported as record 5.
    const Case cases[] = {
        {"unknownRecord", [](std::vector<Bytes>& r) { r.insert(r.begin() + 1, Bytes{0x06, 0, 0, 0}); },
         "Load module record 2 ID 06 is not supported"},
        {"textBeyondModule", [](std::vector<Bytes>& r) { r[5].resize(r[5].size() + 8, 0); },
         "Load module text record 6 is invalid"},
        {"idrOnly",
         [](std::vector<Bytes>& r) {
             // With the CESD record in front erased, the two records kept are IDR records, so the
             // member ends before a CESD has been seen.
             r.erase(r.begin());
             r.resize(2);
         },
         "Load module contains no CESD records"},
        {"missingIdrEnd", [](std::vector<Bytes>& r) { r[3][2] = 0x04; }, "Missing ending load module IDR record at record 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library lib = twoModules();
        std::vector<Bytes> records = lib.spec.members[1].records;
        c.damage(records);
        const std::string& message = c.message;
        LoadModuleStats stats = *lib.spec.members[1].loadModule;
        // The directory goes on declaring 4096 bytes, so the eight bytes added to the text record
        // in one case go past the module's end.
        stats.moduleSize = 0x1000;
        lib.spec.members[1] = loadModuleMember("PROGA", records, stats);
        lib.image = buildPdsImage(lib.spec);
        TempDir dir;
        auto file = openPds(dir, lib.spec, lib.image);
        const std::string pattern = dir.file("&m.txt");
        ExtractRequest r = textRequest(pattern);
        const std::vector<Event> events = driveExtract(*file, r);
        // PROGB takes events 0 and 1 and is written. The refusal of PROGA comes in place of its
        // memberWritten, so the end is event 3 here and not 4.
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[1].status, memberWritten);
        EXPECT_EQ(events[3].status, finished);
        EXPECT_EQ(events[3].returnCode, RC_REFUSED);
        EXPECT_EQ(events[3].message, message);
        EXPECT_EQ(events[3].fileName, file->path());
        EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"in.xmi", "progb.txt"}));
        EXPECT_EQ(r.filesCreated, 1u);
    }
}

TEST(LoadModuleExtract, DamagedMemberDataKeepsTheReadersMessage) {
    Library lib = twoModules();
    // The second block of PROGA gets a count field with a key length.
    const MemberLayout& layout = lib.image.layout[1];
    // The reference goes into the finished image, so the damage is in what openPds gets. Building
    // the image again from the spec would undo it.
    Bytes& record = lib.image.memberRecords[layout.firstRecord];
    // A block is stored as a 12-byte count field followed by its data, so the second block starts
    // 12 bytes plus the first block's length into the record. Byte 9 of a count field is the key
    // length.
    const std::size_t second = 12 + layout.blocks[0].size();
    record[second + 9] = 0x08;
    TempDir dir;
    auto file = openPds(dir, lib.spec, lib.image);
    const std::string pattern = dir.file("&m.txt");
    ExtractRequest r = textRequest(pattern);
    const std::vector<Event> events = driveExtract(*file, r);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, finished);
    EXPECT_EQ(events.back().returnCode, RC_DAMAGED);
    EXPECT_EQ(events.back().fileName, file->path());
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"in.xmi", "progb.txt"}));
}

TEST(LoadModuleExtract, UnwritableTargetEndsWithTheSystemsText) {
    const Library lib = twoModules();
    TempDir dir;
    auto file = openPds(dir, lib.spec, lib.image);
    // The directory in this path is never created, so the first member's target cannot be opened.
    // The extract ends there, with no memberWritten event.
    const std::string pattern = dir.path() + "/missing/&m.txt";
    ExtractRequest r = textRequest(pattern);
    const std::vector<Event> events = driveExtract(*file, r);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].status, finished);
    EXPECT_EQ(events[1].returnCode, RC_REFUSED);
    EXPECT_EQ(events[1].message, "No such file or directory");
}

}  // namespace
}  // namespace opl
