#pragma once
// What the segment reader keeps between records, for the tests that check it, a file
// opened for its records alone, without the open sequence, and the data set table to edit.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xmit/xmit_file.h"

namespace opl {

struct XmitFileProbe {
    // The file opened for reading its logical records from the first byte, its control
    // records not read; null when it cannot be opened.
    static std::unique_ptr<XmitFile> openRecords(const std::string& path);
    // The flags of the current record's first segment.
    static std::uint8_t recordFlags(const XmitFile& file) { return file.recordFlags_; }
    // The byte after the current record, or 0 when the file ended there.
    static std::uint8_t lookAhead(const XmitFile& file) { return file.lookAhead_; }
    // Bytes held for gathering records of several segments.
    static std::size_t recordCapacity(const XmitFile& file) { return file.record_.size(); }
    // The data set table, for tests that change an entry into one the fixtures cannot make.
    static std::vector<DataSetEntry>& dataSets(XmitFile& file) { return file.transmission_.dataSets; }
};

}  // namespace opl
