/*
 * Keeps a map from output path to the member written there, and words the message for a later
 * member that meets the same path. Both names in that message pass through shownMemberName, which
 * keeps unprintable bytes out of it.
 */
#include "extract/written_targets.h"

#include "codepage/active_code_pages.h"
#include "common/hex_pairs.h"
#include "common/string_format.h"

namespace opl {

const MemberName* WrittenTargets::writerOf(const std::string& path) const {
    const auto found = written_.find(path);
    return found == written_.end() ? nullptr : &found->second;
}

// emplace leaves an existing entry alone, so a path stays with the first member noted for it.
void WrittenTargets::note(const std::string& path, const MemberName& member) { written_.emplace(path, member); }

std::string shownMemberName(const TranslationTables& tables, const MemberName& name) {
    constexpr std::uint8_t EBCDIC_BLANK = 0x40;
    std::size_t length = name.size();
    while (length > 0 && name[length - 1] == EBCDIC_BLANK) --length;
    std::string shown;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = tables.ebcdicToAscii[name[i]];
        // A byte X'00' that the table turns into a control character is shown as \x00.
        if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\\') {
            shown.push_back(static_cast<char>(c));
            continue;
        }
        shown += "\\x";
        shown.append(HEX_PAIRS.digits[name[i]], 2);
    }
    return shown;
}

std::string targetTakenMessage(const TranslationTables& tables, const MemberName& member, const std::string& path,
                               const MemberName& earlier) {
    return formatText("Member \"%s\" skipped: its file %s was already written for member \"%s\" in this run",
                      shownMemberName(tables, member).c_str(), path.c_str(), shownMemberName(tables, earlier).c_str());
}

}  // namespace opl
