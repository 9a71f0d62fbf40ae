#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "binder/bind_input.h"
#include "common/result.h"
#include "loadmod/load_module.h"

namespace opl::obr {

// The listing (SYSPRINT): lines with, under -asa, the ASA control character in column 1
// ("1" new page, "0" one blank line before, " " next line); without it a new page is a
// blank line and "0" a blank line before the line. Under -asa the listing is cut into
// pages of PAGE_LINES lines, each begun by a heading that names the module and numbers
// the page (counted over the run); without it there are no pages to number.
class Listing {
public:
    static constexpr std::uint32_t PAGE_LINES = 60;

    explicit Listing(bool asa) : asa_(asa) {}
    // Starts a module's part (or the run's own) on a new page. Under -asa the heading is
    // `title`, the module's name and the page number, and `first` follows it on a line of
    // its own; without -asa the line is `title` and `first` side by side.
    void start(const std::string& title, const std::string& module, const std::string& first);
    void spaced(const std::string& line) {
        columns_.clear();
        add('0', line);
    }
    void line(const std::string& line) { add(' ', line); }
    // A section's column heading, repeated under the heading of each further page that
    // the section runs onto (until the next spaced line).
    void columns(const std::string& line) {
        add(' ', line);
        columns_ = line;
    }
    const std::string& text() const { return text_; }

    // The text gathered goes to `spill` whenever it reaches SPILL_SIZE, and is dropped
    // here, so that the map and cross-reference of a big module are never held whole.
    static constexpr std::size_t SPILL_SIZE = 1 << 18;
    void spillTo(std::function<void(const std::string& text)> spill) { spill_ = std::move(spill); }
    // Drops the text and starts again as a fresh listing (for the next module); the
    // pages go on being counted.
    void clear() {
        text_.clear();
        started_ = false;
    }

private:
    void add(char control, const std::string& line);
    void heading();
    bool asa_;
    bool started_ = false;  // a line was added since the start (or the last clear)
    std::string text_;
    std::function<void(const std::string&)> spill_;
    std::string heading_;      // of the pages of the current part, without the number
    std::string columns_;      // of the section being listed; empty outside one
    std::uint32_t page_ = 0;   // the last page begun
    std::uint32_t onPage_ = 0; // lines on it so far, blank ones of "0" included
};

// The module map: sections with their labels, commons and pseudo registers (address,
// length, type, deck), the entry point and the module size.
void listModuleMap(Listing& listing, const std::vector<std::uint32_t>& decks, const LoadModule& module);
// The cross-reference by location: each address constant in address order, with its
// section, kind, length, the symbol it refers to, that symbol's address and the section
// in which it is defined ("$UNRESOLVED", "$UNRESOLVED(W)" for a weak reference,
// "$NEVERCALL", "$PSEUDO" for a pseudo register when there is none).
void listCrossReference(Listing& listing, const LoadModule& module);
// The module's attributes in one line: AMODE, RMODE, AC, the flags set (RENT, REUS,
// REFR, OL, TEST, PAGE) and whether it is executable.
void listAttributes(Listing& listing, const LoadModule& module);
// Each alias with its entry point: the address, the section it lies in, the offset in
// that section and the label there, when one is.
void listAliases(Listing& listing, const LoadModule& module);
// Where the decks came from, with the numbers the module map gives them.
void listDeckOrigins(Listing& listing, const std::vector<DeckOrigin>& origins);

// The CESD type as the listing names it.
const char* typeName(std::uint8_t type);

}  // namespace opl::obr
