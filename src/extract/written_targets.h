#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

#include "codepage/translation_tables.h"
#include "xmit/member_index.h"

namespace opl {

// The files an extract has written, by their exact path, each with the member whose file
// it is. The naming rule cuts a member name at its first byte at or below X'40', and &m
// lowers it, so distinct members can map to one path: the later one must not write over
// the earlier one's file.
class WrittenTargets {
public:
    // The member whose file is at `path`, or null when this extract wrote none there.
    const MemberName* writerOf(const std::string& path) const;
    void note(const std::string& path, const MemberName& member);

private:
    std::unordered_map<std::string, MemberName> written_;
};

// The eight bytes of a member name as a message shows them, without the blanks that pad
// it: printable ASCII as it is (after the active EBCDIC-to-ASCII table), every other byte,
// and `"` and `\`, as \xNN with the name's EBCDIC byte in hexadecimal.
std::string shownMemberName(const TranslationTables& tables, const MemberName& name);

// Why a member is not written: its path already holds the file of an earlier member.
std::string targetTakenMessage(const TranslationTables& tables, const MemberName& member, const std::string& path,
                               const MemberName& earlier);

}  // namespace opl
