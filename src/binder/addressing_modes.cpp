#include "binder/addressing_modes.h"

namespace opl::obr {

namespace {

// Byte 12 of an ESD item: X'10' AMODE 64, X'03' AMODE (2 31, 3 ANY), X'04' RMODE ANY.
std::uint8_t amodeOfFlags(std::uint8_t flags) {
    if ((flags & 0x10) != 0) return 1;
    const std::uint8_t code = flags & 0x03;
    return code == 2 || code == 3 ? code : 0;
}

bool rmodeAnyOfFlags(std::uint8_t flags) { return (flags & 0x04) != 0; }

}  // namespace

AddressingModes decideAddressingModes(const BindInput& input, const InputSection* entrySection, const BinderParms& parms,
                                      Diagnostics& d) {
    const ModuleStatements& st = input.statements;
    AddressingModes modes;
    bool rmodeAsked = true;
    CardRef where;
    if (st.modeGiven) where = st.modeWhere;
    else if (entrySection != nullptr) where = cardOf(input, entrySection->where);

    if (st.modeGiven) modes.amode = st.amode.value_or(0);
    else if (parms.amode) modes.amode = *parms.amode;
    else if (entrySection != nullptr) modes.amode = amodeOfFlags(entrySection->flags);

    if (st.rmodeAny) {
        modes.rmodeAny = *st.rmodeAny;
    } else if (parms.rmodeAny) {
        modes.rmodeAny = *parms.rmodeAny;
    } else {
        rmodeAsked = false;
        // The most restrictive section decides: one that must lie below 16 MiB keeps the
        // whole module there.
        bool any = !input.sections.empty() || !input.commons.empty();
        for (const InputSection& s : input.sections) any = any && rmodeAnyOfFlags(s.flags);
        for (const InputCommon& c : input.commons)
            if (!c.section) any = any && rmodeAnyOfFlags(c.flags);
        modes.rmodeAny = any;
    }
    const auto report = [&](ReturnCode severity, int number, const std::string& message) {
        if (st.modeGiven || entrySection != nullptr) d.report(severity, number, where, message);
        else d.report(severity, number, message);
    };
    if (modes.amode == 1) {
        report(RC_REFUSED, 620, "AMODE 64 cannot be given to a load module; it is not written");
    } else if (modes.amode == 0 && modes.rmodeAny) {
        modes.rmodeAny = false;
        // Asked for, the pair is an error; from the sections, AMODE 24 keeps the module low.
        if (rmodeAsked) report(RC_TRUNCATED, 621, "AMODE 24 with RMODE ANY is no valid pair; RMODE 24 is used");
        else report(RC_OK, 622, "the module is AMODE 24, so RMODE 24 although its sections are RMODE ANY");
    }
    return modes;
}

}  // namespace opl::obr
