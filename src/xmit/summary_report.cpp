/*
 * Prints the attributes of an opened transmitted file or tape image as plain text: the origin
 * first, then one block for each selected data set. It works from the tables XmitFile already
 * holds, so the open sequence must have filled them, and it reads no records itself. Node, user
 * and data set names pass through the file's code pages before they are printed.
 */
#include "xmit/summary_report.h"

#include <cstdint>
#include <optional>
#include <string>

#include "codepage/utf8_text.h"
#include "common/standard_streams.h"

namespace opl {

namespace {

// substr throws when the start lies past the end, so a short time stamp gives empty pieces
// instead: "20240131" prints as "2024-01-31 at ::".
std::string part(const std::string& s, std::size_t from, std::size_t count) {
    return from < s.size() ? s.substr(from, count) : std::string();
}

// The number to show: the field, or the transmitted number that did not fit it; none when
// absent (X'FFFFFFFF' is the absent value too).
std::optional<unsigned> shownLength(std::int32_t field, std::int64_t transmitted) {
    // The signed field wins whenever it is set. A transmitted 3000000000 does not fit it, so the
    // field stays -1 and the next line supplies the number.
    if (field != -1) return static_cast<unsigned>(field);
    if (transmitted >= 0 && transmitted < 0xFFFFFFFF) return static_cast<unsigned>(transmitted);
    return std::nullopt;
}

}  // namespace

ReturnCode printSummaryReport(const XmitFile& file, std::uint32_t dataSetNumber) {
    const std::string& t = file.timeStamp();
    const ActiveCodePages& pages = file.codePages();
    const std::string node = reportText(pages, file.fromNode()), user = reportText(pages, file.fromUser());
    // A tape has no origin: its volume is in the tape's own summary.
    if (file.isTape()) printReport("File:      %s\n", file.path().c_str());
    else printReport("File:      %s\nFrom Node: %s\nFrom User: %s\nExported:  %s-%s-%s at %s:%s:%s\n",
                file.path().c_str(), node.empty() ? "(unknown)" : node.c_str(),
                user.empty() ? "(unknown)" : user.c_str(), part(t, 0, 4).c_str(),
                part(t, 4, 2).c_str(), part(t, 6, 2).c_str(), part(t, 8, 2).c_str(), part(t, 10, 2).c_str(),
                part(t, 12, 2).c_str());
    // The origin lines are already out when a number is refused. Asking for data set 3 of 2 prints
    // the count on the report, then the error, and no data set block.
    if (dataSetNumber != 0 && dataSetNumber > file.dataSetCount()) {
        printReport("Transmitted data sets: %u\n", file.dataSetCount());
        printError("Data set %u not transmitted!\n", dataSetNumber);
        return RC_REFUSED;
    }
    if (dataSetNumber == 0 && file.dataSetCount() != 1) printReport("Transmitted data sets: %u\n", file.dataSetCount());
    for (const DataSetEntry& e : file.dataSets()) {
        if (dataSetNumber != 0 && e.fileNumber != dataSetNumber) continue;
        // The heading depends on how many data sets the file has, not on how many are shown, so
        // data set 2 of 3 keeps its number when printed alone.
        if (file.dataSetCount() != 1) printReport("\nData Set:  %u\n", e.fileNumber);
        printReport("Type:      %s%s\n", dataSetTypeName(e.type), e.encrypted ? " (encrypted)" : "");
        if (!e.dsn.empty()) {
            const std::string dsn = reportText(pages, e.dsn), member = reportText(pages, e.memberName);
            if (!member.empty()) printReport("DSN:       %s(%s)\n", dsn.c_str(), member.c_str());
            else printReport("DSN:       %s\n", dsn.c_str());
        }
        if (!e.recfm.empty()) printReport("RECFM:     %s\n", e.recfm.c_str());
        if (const auto lrecl = shownLength(e.lrecl, e.transmittedLrecl)) printReport("LRECL:     %u\n", *lrecl);
        if (const auto blksize = shownLength(e.blksize, e.transmittedBlksize)) printReport("BLKSIZE:   %u\n", *blksize);
    }
    return RC_OK;
}

}  // namespace opl
