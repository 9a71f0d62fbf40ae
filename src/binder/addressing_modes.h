#pragma once
#include <cstdint>

#include "binder/bind_input.h"
#include "binder/binder_parms.h"
#include "binder/diagnostics.h"

namespace opl::obr {

// The module's AMODE (coded as in the directory: 0 24, 1 64, 2 31, 3 ANY) and RMODE.
struct AddressingModes {
    std::uint8_t amode = 0;
    bool rmodeAny = false;
};

// A MODE statement decides what it names (AMODE 24 when it names none, as delink leaves
// AMODE 24 out), else PARM AMODE= and RMODE=, else the sections: AMODE from the entry
// section, RMODE ANY only when every section and common is RMODE ANY. AMODE 64 cannot be
// given to a load module (severe: the module is not written); AMODE 24 with RMODE ANY is
// an error when either was asked for, and RMODE 24 is used.
AddressingModes decideAddressingModes(const BindInput& input, const InputSection* entrySection, const BinderParms& parms,
                                      Diagnostics& diagnostics);

}  // namespace opl::obr
