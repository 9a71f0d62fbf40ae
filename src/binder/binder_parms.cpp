/*
 * Turns the PARM text into switches in one pass from left to right. Each word between commas is
 * trimmed, upper-cased and compared, and a later word overrides an earlier one, so MAP,NOMAP
 * leaves the map off. Words that match nothing are collected for the caller, not refused.
 */
#include "binder/binder_parms.h"

#include <cctype>

namespace opl::obr {

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

BinderParms parseBinderParms(const std::string& parm) {
    BinderParms parms;
    // Trimmed first, so that a wrapping pair is found at the very ends. The loop peels pair after
    // pair: ('MAP, LET') ends as MAP, LET. Its size test keeps a lone quote from pairing with
    // itself.
    std::string text = trim(parm);
    // PARM='MAP,LET' and PARM=(MAP,LET) as a user of the mainframe writes them.
    while (text.size() >= 2 && ((text.front() == '\'' && text.back() == '\'') || (text.front() == '"' && text.back() == '"') ||
                                (text.front() == '(' && text.back() == ')')))
        text = trim(text.substr(1, text.size() - 2));
    // `start` may equal the text's length: after the comma of "MAP," the loop runs once more on an
    // empty word, which is passed over.
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string word = upper(trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (word == "MAP") parms.map = true;
        else if (word == "NOMAP") parms.map = false;
        else if (word == "XREF") parms.xref = true;
        else if (word == "NOXREF") parms.xref = false;
        else if (word == "NCAL") parms.ncal = true;
        else if (word == "LET") parms.let = true;
        else if (word == "LIST") parms.list = true;
        else if (word == "NOLIST") parms.list = false;
        else if (!word.empty()) parms.unknown.push_back(word);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parms;
}

}  // namespace opl::obr
