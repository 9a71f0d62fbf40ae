#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/return_code.h"
#include "xmit/xmit_file.h"

namespace opl {

// -s -json: the summary as one JSON document on standard output; data set number 0 means
// all data sets. Nothing is printed on standard output when it fails.
ReturnCode printJsonSummary(const XmitFile& file, std::uint32_t dataSetNumber);

// -l -json: the data set (all of them when the number is 0, without asking) with the
// members of each partitioned one, as one JSON document on standard output.
ReturnCode printJsonMemberList(XmitFile& file, std::uint32_t dataSetNumber);

// The same document kept in memory, with the messages -l prints on standard error (one a
// line, without the line end); the document is empty when the list is refused.
struct JsonMemberList {
    std::string document;
    std::vector<std::string> messages;
    ReturnCode returnCode = RC_OK;
};
JsonMemberList buildJsonMemberList(XmitFile& file, std::uint32_t dataSetNumber);

}  // namespace opl
