#pragma once
#include <cstdint>

#include "loadmod/load_module_attributes.h"
#include "xmit/xmit_file.h"

namespace opl {

// What the records of a module tell its directory entries, beyond its attributes.
struct EntryRecordFacts {
    bool hasRld = false;
    bool textAtZero = false;               // the first text record starts at address 0
    bool oneTextRecordWithoutRld = false;
    std::uint32_t firstTextLength = 0;     // 0 while the records are not laid out
    bool hasSym = false;
};

// The directory entry of a load module or of one of its aliases, as the linkage editor
// writes it: the name, then (the TTRs left zero for the library writer) the attributes,
// size, first text length, entry point, flags, then for an alias the main entry point and
// the member's name, the SSI word and the authorization code. `attributes` are the
// member's; `entryPoint` is this entry's; `memberName` is null for the member's own
// entry and names the member in an alias's.
MemberEntry loadModuleEntry(const LoadModuleAttributes& attributes, const std::uint8_t* name,
                            std::uint32_t entryPoint, const std::uint8_t* memberName, const EntryRecordFacts& facts);

}  // namespace opl
