/*
 * Works out the data set and format to use when the user gave none; a number that was given is
 * returned unchanged.
 */
#include "frontend/batch_defaults.h"

namespace opl {

std::uint32_t defaultDataSetNumber(const XmitFile& file) {
    for (const DataSetEntry& d : file.dataSets())
        if (d.type == TYPE_SEQUENTIAL || d.type == TYPE_PDS) return d.fileNumber;
    return 1;
}

std::uint32_t chosenDataSetNumber(const XmitFile& file, std::uint32_t given, bool useDefaults) {
    return given == 0 && useDefaults ? defaultDataSetNumber(file) : given;
}

int defaultFormatIndex(const DataSetEntry& d) {
    const char letter = d.recfm.empty() ? '\0' : d.recfm[0];
    if (letter == 'F') return 0;
    if (letter == 'U') return 5;
    // With both bits set the result is 4, the index that -format stores for vbs.
    const bool blocked = (d.recfmByte & 0x10) != 0, spanned = (d.recfmByte & 0x08) != 0;
    return spanned ? (blocked ? 4 : 3) : (blocked ? 2 : 1);
}

}  // namespace opl
