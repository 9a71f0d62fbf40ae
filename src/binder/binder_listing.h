#pragma once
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

    // Writes the listing to `path`, replacing it or, with `append`, at its end.
    Status writeTo(const std::string& path, bool append) const;

private:
    void add(char control, const std::string& line);
    bool asa_;
    std::string text_;
};

// The module map: sections with their labels, commons and pseudo registers (address,
// length, type, deck), the entry point and the module size.
void listModuleMap(Listing& listing, const std::vector<std::uint32_t>& decks, const LoadModule& module);
// The cross-reference: each address constant's location, section, kind, length, target.
void listCrossReference(Listing& listing, const LoadModule& module);

// The CESD type as the listing names it.
const char* typeName(std::uint8_t type);

}  // namespace opl::obr
