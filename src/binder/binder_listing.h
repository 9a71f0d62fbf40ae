#pragma once
#include <functional>
#include <string>

#include "binder/bind_input.h"
#include "common/result.h"
#include "loadmod/load_module.h"

namespace opl::obr {

// The listing (SYSPRINT): lines with, under -asa, the ASA control character in column 1
// ("1" new page, "0" one blank line before, " " next line); without it a new page is a
// blank line and "0" a blank line before the line.
class Listing {
public:
    explicit Listing(bool asa) : asa_(asa) {}
    void page(const std::string& line) { add('1', line); }
    void spaced(const std::string& line) { add('0', line); }
    void line(const std::string& line) { add(' ', line); }
    const std::string& text() const { return text_; }

    // The text gathered goes to `spill` whenever it reaches SPILL_SIZE, and is dropped
    // here, so that the map and cross-reference of a big module are never held whole.
    static constexpr std::size_t SPILL_SIZE = 1 << 18;
    void spillTo(std::function<void(const std::string& text)> spill) { spill_ = std::move(spill); }
    // Drops the text and starts again as a fresh listing (for the next module).
    void clear() {
        text_.clear();
        started_ = false;
    }

private:
    void add(char control, const std::string& line);
    bool asa_;
    bool started_ = false;  // a line was added since the start (or the last clear)
    std::string text_;
    std::function<void(const std::string&)> spill_;
};

// The module map: sections with their labels, commons and pseudo registers (address,
// length, type, deck), the entry point and the module size.
void listModuleMap(Listing& listing, const std::vector<std::uint32_t>& decks, const LoadModule& module);

// The module's attributes in one line: AMODE, RMODE, AC, the flags set (RENT, REUS,
// REFR, OL, TEST, PAGE) and whether it is executable.
void listAttributes(Listing& listing, const LoadModule& module);
// The cross-reference by location: each address constant in address order, with its
// section, kind, length, the symbol it refers to, that symbol's address and the section
// in which it is defined ("$UNRESOLVED", "$UNRESOLVED(W)" for a weak reference,
// "$NEVERCALL", "$PSEUDO" for a pseudo register when there is none).
void listCrossReference(Listing& listing, const LoadModule& module);
// Each alias with its entry point: the address, the section it lies in, the offset in
// that section and the label there, when one is.
void listAliases(Listing& listing, const LoadModule& module);
// Where the decks came from, with the numbers the module map gives them.
void listDeckOrigins(Listing& listing, const std::vector<DeckOrigin>& origins);

// The CESD type as the listing names it.
const char* typeName(std::uint8_t type);

}  // namespace opl::obr
