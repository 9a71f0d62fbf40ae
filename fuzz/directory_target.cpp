// Fuzz target: read the directory of every data set and print its member list.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "frontend/member_list_report.h"
#include "fuzz_workspace.h"
#include "xmit/pds_directory.h"
#include "xmit/xmit_file.h"

namespace {

// Bounds the work one input can cause: with 40 data sets, only numbers 1 to 16 have their
// directories read.
constexpr std::uint32_t MAX_DATA_SETS = 16;

// What a directory that was read promises its readers.
void checkDirectory(const opl::DataSetEntry& entry) {
    using opl::fuzz::finding;
    if (entry.memberCount != entry.directory.size()) finding("member count differs from the directory table");
    // An empty table ends the checks here, so the slot size is held to its range only when there
    // are entries to fit in it.
    if (entry.directory.empty()) return;
    if (entry.directorySlotSize < 12 || entry.directorySlotSize > opl::MemberEntry::MAX_LENGTH)
        finding("directory slot size out of range");
    for (const opl::MemberEntry& member : entry.directory) {
        // Twelve bytes are the fixed part of an entry, so one with 30 bytes of user data must have
        // length 42.
        if (member.length != 12 + member.userDataLength()) finding("entry length differs from its indicator");
        if (member.length > entry.directorySlotSize) finding("entry longer than its slot");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace opl;
    auto file = fuzz::openInput(data, size);
    if (file != nullptr && file->dataSetCount() != 0) {
        const std::uint32_t last = std::min(file->dataSetCount(), MAX_DATA_SETS);
        for (std::uint32_t n = 1; n <= last; ++n) {
            printMemberList(*file, n);
            // A second request answers from the table read by the first.
            const Result<const DataSetEntry*> firstRead = file->directory(n);
            const DataSetEntry* first = firstRead.ok() ? firstRead.value() : nullptr;
            // Copied by value because both requests should yield the same entry; reading the
            // offset through the pointer afterwards would compare the field with itself.
            const std::int64_t dataOffset = first != nullptr ? first->dataOffset : 0;
            const Result<const DataSetEntry*> againRead = file->directory(n);
            const DataSetEntry* again = againRead.ok() ? againRead.value() : nullptr;
            // Two failed requests both give null and pass. The use of again below relies on
            // finding() not returning when the pointers differ.
            if (again != first) fuzz::finding("a second directory request gave another answer");
            if (first != nullptr) {
                if (again->dataOffset != dataOffset) fuzz::finding("a second directory request read again");
                checkDirectory(*first);
            }
            if (first != nullptr) {
                const MemberIndex members(first->directory);
                for (std::size_t i = 0; i < first->directory.size(); ++i)
                    static_cast<void>(memberListLine(file->codePages().tables, *first, i, members));
            }
        }
        // Numbers start at 1, so these two lie just outside the range. The upper one comes from
        // the full count, not the capped one: 20 data sets give 21, not 17.
        printMemberList(*file, 0);
        printMemberList(*file, file->dataSetCount() + 1);
    }
    return 0;
}
