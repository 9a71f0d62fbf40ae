#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace opl::obr {

// The PARM list: a comma list of words, in any case, optionally in parentheses or quotes;
// a word's value may be a parenthesised list (SIZE=(n,m)).
struct BinderParms {
    bool map = false;   // module map in the listing
    bool xref = false;  // cross-reference of the address constants
    bool ncal = false;  // unresolved references are warnings, not errors
    bool let = false;   // errors do not mark the module not executable
    bool list = true;   // control statements in the listing
    // Module attributes, as SETOPT, SETCODE and MODE give them (the statements win).
    bool reentrant = false, reusable = false, refreshable = false;  // RENT, REUS, REFR: each implies those before it
    bool notExecutable = false;  // NE
    bool onlyLoadable = false;   // OL
    bool test = false;           // TEST
    bool xcal = false;           // XCAL: only meaningful for overlay, which is not made
    std::optional<std::uint8_t> authorizationCode;  // AC=n
    std::optional<std::uint8_t> amode;              // AMODE=: coded as in the directory (0 24, 1 64, 2 31, 3 ANY)
    std::optional<bool> rmodeAny;                   // RMODE=
    std::vector<std::string> unknown;  // words not understood, for warnings
    std::vector<std::string> invalid;  // known words with a value that is not valid, for warnings
};

BinderParms parseBinderParms(const std::string& parm);

}  // namespace opl::obr
