#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/return_code.h"

namespace opl::obr {

// Where a message comes from: the card's number in the input (counted from 1 over all
// input files), its sequence field when it holds one, or the text of a control statement.
struct CardRef {
    std::uint32_t ordinal = 0;
    std::string sequence;   // columns 73-80 in ASCII, empty when blank
    std::string statement;  // a control statement's text, trimmed
    std::string origin;     // the included member or file the card is in ("DD(MEMBER)"); empty for the input

    std::string describe() const;
};

struct Diagnostic {
    ReturnCode severity = RC_OK;
    std::string text;  // "OBRnnnnX where: message"
};

// Collects the messages of one module and its highest severity. An observer sees each
// message as it is made (the listing and standard error). After MAX_KEPT messages the
// rest only count, so that a deck of broken cards cannot fill the memory.
class Diagnostics {
public:
    static constexpr std::size_t MAX_KEPT = 2000;

    void report(ReturnCode severity, int number, const CardRef& where, const std::string& message);
    void report(ReturnCode severity, int number, const std::string& message);  // no card
    // An error by which the module loses text or relocation: no PARM (LET) makes such a
    // module executable.
    void reportLoss(int number, const CardRef& where, const std::string& message);

    bool damaged() const { return damaged_; }

    ReturnCode highest() const { return highest_; }
    const std::vector<Diagnostic>& messages() const { return messages_; }
    std::size_t suppressed() const { return suppressed_; }
    void setObserver(std::function<void(const Diagnostic&)> observer) { observer_ = std::move(observer); }

private:
    void add(ReturnCode severity, std::string text);

    std::vector<Diagnostic> messages_;
    std::size_t suppressed_ = 0;
    ReturnCode highest_ = RC_OK;
    bool damaged_ = false;
    std::function<void(const Diagnostic&)> observer_;
};

// The letter that ends a message identifier: I, W, E or S.
char severityLetter(ReturnCode severity);

}  // namespace opl::obr
