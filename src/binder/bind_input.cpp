/*
 * Converts names and card marks between the compact form kept for a module's records and the text
 * used in messages, the listing and statements.
 */
#include "binder/bind_input.h"

#include "binder/deck_reader.h"
#include "codepage/translation_tables.h"

namespace opl::obr {

CardRef cardOf(const BindInput& input, const CardMark& mark) {
    CardRef card{mark.ordinal, sequenceText(mark.sequence.data()), {}, {}};
    // Origin 3 takes included[2]; 0 or a number past the list leaves the card without an origin.
    if (mark.origin > 0 && mark.origin <= input.included.size()) card.origin = input.included[mark.origin - 1];
    return card;
}

std::string nameText(const Name& name) {
    std::string text;
    for (std::uint8_t b : name) {
        const std::uint8_t a = defaultTranslationTables().ebcdicToAscii[b];
        text.push_back(a >= 0x20 && a < 0x7F ? static_cast<char>(a) : '.');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

Name nameFromText(const std::string& text) {
    Name name;
    name.fill(0x40);
    // "ABC" gives C1 C2 C3 and five X'40'; characters after the eighth are dropped.
    for (std::size_t i = 0; i < text.size() && i < name.size(); ++i)
        name[i] = defaultTranslationTables().asciiToEbcdic[static_cast<std::uint8_t>(text[i])];
    return name;
}

bool isBlankName(const Name& name) {
    for (std::uint8_t b : name)
        if (b != 0x40 && b != 0x00) return false;
    return true;
}

}  // namespace opl::obr
