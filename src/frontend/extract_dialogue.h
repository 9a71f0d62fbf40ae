#pragma once
#include <string>

#include "common/return_code.h"
#include "extract/extract_request.h"
#include "frontend/run_options.h"
#include "xmit/xmit_file.h"

namespace opl {

// Texts that the dialogue asked for; the request points into them, so they must
// live as long as the request.
struct RequestTexts {
    std::string outputPath;
    std::string listingPath;
};

// Fills a zero-filled request from the command line, asking for what it left open.
// 0 done, 12 quit, 16 end of input or unreadable directory, 20 out of memory.
ReturnCode buildExtractRequest(XmitFile& file, const RunOptions& options, ExtractRequest& request,
                               RequestTexts& texts);
ReturnCode askTextOptions(const DataSetEntry& dataSet, const RunOptions& options, ExtractRequest& request);
ReturnCode askConvertOptions(const DataSetEntry& dataSet, const RunOptions& options, ExtractRequest& request);
ReturnCode askBinderOptions(const RunOptions& options, ExtractRequest& request, RequestTexts& texts);

}  // namespace opl
