// The real load library of ../shared/samples delinked as a user would: every module gets
// its object decks and binder statements, and the independent card reader finds each file
// sound (the contract with the binder).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <iterator>

#include "deck_reader.h"
#include "loadmod/load_module.h"
#include "program_runner.h"

namespace opl {
namespace {

using namespace fixture;

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SampleDelink, EveryModuleDelinksIntoSoundDecks) {
    const std::string path = samplePath("loadlib-rpf.xmi");
    if (path.empty()) GTEST_SKIP() << "samples not present";
    TempDir dir;
    const RunResult run = runOpl({"-e", "-all", "-type", "delink", "-out", dir.path() + "/&m.obj", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Files created:  52\n"), std::string::npos) << run.out;
    const std::vector<std::string> files = listDirectory(dir.path());
    ASSERT_EQ(files.size(), 52u);

    std::size_t aliases = 0;
    std::size_t constants = 0;
    for (const std::string& f : files) {
        const std::vector<std::uint8_t> bytes = readBytes(dir.file(f));
        const deck_reader::DeckFile file = deck_reader::readDeckFile(bytes);
        EXPECT_EQ(deck_reader::checkDeckFile(file), std::vector<std::string>{}) << f;
        std::string member = f.substr(0, f.size() - 4);
        for (char& c : member) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ASSERT_FALSE(file.statements.empty()) << f;
        EXPECT_EQ(file.statements.back(), " NAME " + member + "(R)");

        std::size_t entries = 0;
        for (const std::string& s : file.statements) {
            aliases += s.rfind(" ALIAS ", 0) == 0;
            entries += s.rfind(" ENTRY ", 0) == 0;
        }
        for (const deck_reader::Deck& deck : file.decks) {
            entries += deck.end.entryAddress.has_value();
            // Every byte of a section with text is on exactly one TXT card.
            for (const deck_reader::EsdSymbol& s : deck.symbols) {
                if (s.type != CESD_SD || s.length == 0) continue;
                std::vector<int> covered(s.length, 0);
                for (const deck_reader::TextCard& t : deck.text)
                    if (t.esdid == s.esdid)
                        for (std::size_t i = 0; i < t.bytes.size(); ++i) ++covered.at(t.address - s.address + i);
                EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), static_cast<long>(s.length))
                    << f << " " << s.asciiName;
            }
            // The library's A-type constants that refer to a section of their own deck point
            // into it (the high bit of a 4-byte constant is its AMODE): relocated to deck
            // offsets, they still do.
            std::map<std::uint32_t, std::uint8_t> text;
            for (const deck_reader::TextCard& t : deck.text)
                for (std::size_t i = 0; i < t.bytes.size(); ++i) text[t.address + static_cast<std::uint32_t>(i)] = t.bytes[i];
            for (const deck_reader::RldEntry& e : deck.rld) {
                const deck_reader::EsdSymbol* target = deck.symbol(e.r);
                if ((e.flag & 0x32) != 0 || !target || (target->type != CESD_SD && target->type != CESD_PC)) continue;
                const std::size_t length = 1 + ((e.flag & 0x0C) >> 2);
                std::uint32_t value = 0;
                for (std::size_t i = 0; i < length; ++i) value = (value << 8) | text[e.address + static_cast<std::uint32_t>(i)];
                value &= 0x7FFFFFFF;
                ++constants;
                EXPECT_TRUE(value >= target->address && value <= target->address + target->length)
                    << f << " constant at " << e.address << " = " << value;
            }
            // Every SD of the library has one translator entry, and nothing else has one.
            const bool sdRoot = !deck.symbols.empty() && deck.symbols[0].type == CESD_SD;
            EXPECT_EQ(deck.end.translatorCount, sdRoot ? "1" : "") << f;
        }
        EXPECT_EQ(entries, 1u) << f << ": the entry point on one END card or in one ENTRY statement";
    }
    EXPECT_EQ(aliases, 4u);
    EXPECT_GT(constants, 0u);
}

}  // namespace
}  // namespace opl
