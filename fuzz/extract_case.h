#pragma once
// What the extract targets share: the request of one case set up from its output settings.
#include <cstdint>
#include <string>

#include "extract/extract_request.h"

namespace opl::fuzz {

// A case names the extract type and the output settings with these members; the request
// is value-initialised first and then takes them, with the output path and data set.
template <class Case>
void setUpExtractRequest(ExtractRequest& request, const Case& c, const std::string& outputPath,
                         std::uint32_t dataSetNumber) {
    request.outputPath = outputPath.c_str();
    request.dataSetNumber = dataSetNumber;
    request.extractType = c.type;
    request.outputFormat = c.format;
    request.options = c.options;
    request.recordLength = c.recordLength;
    request.blockSize = c.blockSize;
    request.lineEnd = c.lineEnd;
    request.tabWidth = c.tabWidth;
    request.padChar = c.padChar;
}

}  // namespace opl::fuzz
