#pragma once
#include <string>
#include <vector>

namespace opl::obr {

// The PARM list: a comma list of words, in any case, optionally in parentheses or quotes.
struct BinderParms {
    bool map = false;   // module map in the listing
    bool xref = false;  // cross-reference of the address constants
    bool ncal = false;  // unresolved references are warnings, not errors
    bool let = false;   // errors do not mark the module not executable
    bool list = true;   // control statements in the listing
    std::vector<std::string> unknown;  // words not understood, for warnings
};

BinderParms parseBinderParms(const std::string& parm);

}  // namespace opl::obr
