// Members of a load library extracted as delink, through the extract call protocol: each
// becomes a file of 80-byte cards that the independent reader finds sound, and a module
// that cannot be delinked soundly ends the extract before its file exists.
#include <gtest/gtest.h>

#include "codepage/translation_tables.h"

#include <fstream>
#include <iterator>

#include "../extract/extract_fixture.h"
#include "deck_reader.h"
#include "load_module_builder.h"
#include "loadmod/delink.h"
#include "module_model.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// A module whose SD refers to private code, with a label, an external reference and the
// RLD items given.
LoadModuleSpec module(const std::string& name, std::vector<RldEntry> rld) {
    LoadModuleSpec m;
    m.cesd = {nullEntry(), sdEntry(name, 0, 0x30), pcEntry(0x30, 0x10), lrEntry(name + "E", 8, 2), erEntry("SUB")};
    m.translatorIdr = translatorGroup({2}, {translatorEntry("5741SC103", 2, 1, 0x21112F)});
    Bytes text(0x40);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i);
    m.text = {{0, text, std::move(rld)}};
    return m;
}

struct Library {
    PdsSpec spec;
    PdsImage image;
};

Library library(const LoadModuleSpec& second) {
    Library lib{loadLibrarySpec(), {}};
    const LoadModuleSpec first = module("PROGB", {{3, 2, 0x0C, 0x04}, {5, 2, 0x1C, 0x08}, {4, 2, 0x0C, 0x0C}});
    lib.spec.members = {loadModuleMember("PROGB", loadModuleRecords(first), moduleStats(first)),
                        loadModuleMember("PROGA", loadModuleRecords(second), moduleStats(second))};
    lib.spec.members[0].aliases = {{"PROGB1", 0x08}};
    lib.image = buildPdsImage(lib.spec);
    return lib;
}

ExtractRequest delinkRequest(const std::string& pattern) {
    ExtractRequest r;
    r.extractType = EXTRACT_DELINK;
    r.dataSetNumber = 1;
    r.outputPath = pattern.c_str();
    return r;
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DelinkExtract, EveryMemberBecomesItsDeckFile) {
    const Library lib = library(module("PROGA", {{3, 2, 0x0C, 0x10}}));
    TempDir dir;
    auto file = openPds(dir, lib.spec, lib.image);
    const std::string pattern = dir.file("&m.obj");
    ExtractRequest r = delinkRequest(pattern);
    const std::vector<Event> events = driveExtract(*file, r);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[1].status, memberWritten);
    EXPECT_EQ(events[3].status, memberWritten);
    EXPECT_EQ(events[4].returnCode, 0u);
    EXPECT_EQ(r.filesCreated, 2u);
    for (const char* name : {"PROGA", "PROGB"}) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
        const std::vector<std::uint8_t> bytes = readBytes(dir.file(lower + ".obj"));
        const deck_reader::DeckFile deck = deck_reader::readDeckFile(bytes);
        EXPECT_EQ(deck_reader::checkDeckFile(deck), std::vector<std::string>{}) << name;
        ASSERT_FALSE(deck.statements.empty());
        EXPECT_EQ(deck.statements.back(), std::string(" NAME ") + name + "(R)");
        // The file is the delink of the module the member holds, record for record.
        LoadModule m = readBuiltModule(lib.image, name);
        test::MemorySink sink;
        ASSERT_TRUE(delinkLoadModule(defaultTranslationTables(), m, name, sink).ok());
        EXPECT_TRUE(bytes == sink.bytes) << name;
    }
    const deck_reader::DeckFile b = deck_reader::readDeckFile(readBytes(dir.file("progb.obj")));
    EXPECT_NE(std::find(b.statements.begin(), b.statements.end(), " ALIAS PROGB1(PROGBE)"), b.statements.end());
}

// Damage the reader accepts but delink cannot make a sound deck of: the extract ends with
// severity 12 and the transmitted file named; the member before keeps its file.
TEST(DelinkExtract, ModuleThatCannotBeDelinkedEndsTheExtract) {
    const struct {
        std::vector<RldEntry> rld;
        const char* message;
    } cases[] = {
        {{{3, 2, 0x0C, 0x34}}, "Load module address constant at 000034 lies outside section ESID value 0002"},
        {{{9, 2, 0x0C, 0x10}}, "Load module RLD relocation ESID value 0009 is not defined"},
        {{{0, 2, 0x1C, 0x10}}, "Load module RLD relocation ESID value 0000 is not defined"},
    };
    for (const auto& c : cases) {
        const Library lib = library(module("PROGA", c.rld));
        TempDir dir;
        auto file = openPds(dir, lib.spec, lib.image);
        const std::string pattern = dir.file("&m.obj");
    ExtractRequest r = delinkRequest(pattern);
        const std::vector<Event> events = driveExtract(*file, r);
        ASSERT_EQ(events.size(), 4u) << c.message;
        EXPECT_EQ(events[1].status, memberWritten);
        EXPECT_EQ(events[3].status, finished);
        EXPECT_EQ(events[3].returnCode, RC_REFUSED);
        EXPECT_EQ(events[3].message, c.message);
        EXPECT_EQ(events[3].fileName, file->path());
        EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"in.xmi", "progb.obj"}));
    }
}

}  // namespace
}  // namespace opl
