#pragma once
// Delinks a model in memory and reads the output back with the independent card reader,
// which must find nothing to complain about.
#include <gtest/gtest.h>

#include "codepage/translation_tables.h"

#include <string>
#include <vector>

#include "deck_reader.h"
#include "loadmod/delink.h"
#include "module_model.h"

namespace opl::test {

inline deck_reader::DeckFile delinkAndRead(ModuleModel& model, const std::string& memberName = "MEMBER") {
    MemorySink sink;
    const Status status = delinkLoadModule(defaultTranslationTables(), model.m, memberName, sink);
    EXPECT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(sink.wrongLengths, 0u);
    deck_reader::DeckFile file = deck_reader::readDeckFile(sink.bytes);
    EXPECT_EQ(deck_reader::checkDeckFile(file), std::vector<std::string>{});
    return file;
}

// The bytes of a section as its TXT cards give them, from the section's deck offset on.
inline std::vector<std::uint8_t> sectionText(const deck_reader::Deck& deck, std::uint16_t esdid) {
    const deck_reader::EsdSymbol* s = deck.symbol(esdid);
    std::vector<std::uint8_t> out(s ? s->length : 0, 0);
    for (const deck_reader::TextCard& t : deck.text)
        if (t.esdid == esdid && s)
            for (std::size_t i = 0; i < t.bytes.size(); ++i) out.at(t.address - s->address + i) = t.bytes[i];
    return out;
}

inline std::uint32_t word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return (std::uint32_t{bytes.at(at)} << 24) | (std::uint32_t{bytes.at(at + 1)} << 16) |
           (std::uint32_t{bytes.at(at + 2)} << 8) | bytes.at(at + 3);
}

}  // namespace opl::test
