#pragma once
// Makes the records of one module in memory, as the deck reader would leave them, so that
// the tests of resolution, layout and relocation call each pass alone on a small input.
#include <string>

#include "binder/bind_input.h"
#include "loadmod/load_module.h"

namespace opl::obr::testing {

class BindInputBuilder {
public:
    // A control section (SD unless `type` says otherwise) of deck `deck`, read from card
    // `card`; returns its index.
    std::uint32_t section(const std::string& name, std::uint32_t length, std::uint8_t type = CESD_SD,
                          std::uint32_t deckAddress = 0, std::uint32_t deck = 1, std::uint32_t card = 1) {
        InputSection s;
        s.name = nameFromText(name);
        s.type = type;
        s.length = length;
        s.deckAddress = deckAddress;
        s.deck = deck;
        s.where = mark(card);
        input_.sections.push_back(s);
        return static_cast<std::uint32_t>(input_.sections.size() - 1);
    }
    std::uint32_t label(const std::string& name, std::uint32_t section, std::uint32_t offset, std::uint32_t card = 1,
                        std::uint32_t origin = 0) {
        InputLabel l;
        l.name = nameFromText(name);
        l.section = section;
        l.offset = offset;
        l.where = mark(card, origin);
        input_.labels.push_back(l);
        return static_cast<std::uint32_t>(input_.labels.size() - 1);
    }
    std::uint32_t common(const std::string& name, std::uint32_t length, bool quad = false) {
        InputCommon c;
        c.length = length;
        c.quad = quad;
        return add(input_.commons, c, name);
    }
    std::uint32_t pseudoRegister(const std::string& name, std::uint32_t length, std::uint8_t alignment) {
        InputPseudoRegister p;
        p.length = length;
        p.alignment = alignment;
        return add(input_.pseudoRegisters, p, name);
    }
    std::uint32_t external(const std::string& name, std::uint8_t type = CESD_ER, std::uint32_t card = 1) {
        InputExternal e;
        e.name = nameFromText(name);
        e.type = type;
        e.where = mark(card);
        input_.externals.push_back(e);
        return static_cast<std::uint32_t>(input_.externals.size() - 1);
    }

    // Columns 73-80 of card `card`, as a translator numbers them; `origin` counts the
    // included decks from 1.
    static CardMark mark(std::uint32_t card, std::uint32_t origin = 0) {
        CardMark m{card, {}, origin};
        const std::string digits = std::to_string(card);
        for (std::size_t i = 0; i < 8; ++i)
            m.sequence[i] = i < 8 - digits.size() ? 0xF0 : static_cast<std::uint8_t>(0xF0 + (digits[i - (8 - digits.size())] - '0'));
        return m;
    }

    BindInput& input() { return input_; }

private:
    template <class Record>
    static std::uint32_t add(std::vector<Record>& records, Record record, const std::string& name) {
        record.name = nameFromText(name);
        records.push_back(record);
        return static_cast<std::uint32_t>(records.size() - 1);
    }

    BindInput input_;
};

}  // namespace opl::obr::testing
