#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/byte_view.h"
#include "common/return_code.h"
#include "xmit/member_index.h"
#include "xmit/xmit_file.h"

namespace opl {

// The -l report on standard output; data set number 0 means none was given. With
// `withContent` (-content) each line ends with what the member holds.
ReturnCode printMemberList(XmitFile& file, std::uint32_t dataSetNumber, bool withContent = false);

// The report line of directory entry `index` of a data set whose directory is read;
// `members` is the index of that directory (the main member of an alias is found there).
std::string memberListLine(const TranslationTables& tables, const DataSetEntry& dataSet, std::size_t index,
                           const MemberIndex& members);
// The same for a single line: the index is built for it.
std::string memberListLine(const TranslationTables& tables, const DataSetEntry& dataSet, std::size_t index);

// The ISPF statistics of a source library's directory entry, as the report shows them.
struct IspfStatistics {
    unsigned version = 0;
    unsigned modification = 0;
    std::string created;   // yyyy-mm-dd, or ten blanks for no date
    std::string changed;
    std::uint8_t hour = 0;  // packed decimal bytes, as stored
    std::uint8_t minute = 0;
    std::uint8_t seconds = 0;
    unsigned lines = 0;     // current, initial and modified number of lines
    unsigned initialLines = 0;
    unsigned modifiedLines = 0;
    std::string user;       // translated, trailing blanks removed; empty when not recorded
};

// None when the entry has no statistics (14 or 15 halfwords) or a date is not valid.
std::optional<IspfStatistics> decodeIspfStatistics(const TranslationTables& tables, const MemberEntry& entry);

// A packed date 0CYYDDDF (4 bytes) as yyyy-mm-dd, ten blanks for zero, nothing when
// invalid.
std::optional<std::string> formatPackedDate(ByteView date);

}  // namespace opl
