#pragma once
// The engine's extract run for the Python module: driven to its end with the answers
// given in advance, the outcome of every file kept instead of printed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "extract/extract_request.h"
#include "frontend/extract_dialogue.h"
#include "frontend/run_options.h"
#include "xmit/xmit_file.h"

namespace pelmor {

class RecordCursor;

// One file of an extract, or one member that the engine refused or reported on.
struct ExtractedFile {
    std::string path;
    std::string member;    // empty for a sequential data set
    std::string outcome;   // "created", "replaced", "skipped" or "message"
    std::uint32_t records = 0;
    std::string message;   // outcome "message" only
    opl::ReturnCode severity = opl::RC_OK;
};

// The request that `opl -e -defaults ARGUMENTS FILE` makes, with what it points into.
struct CommandLineRequest {
    std::vector<std::string> words;
    std::vector<char*> argv;
    opl::RunOptions options;
    opl::RequestTexts texts;
    opl::ExtractRequest request{};
};
[[nodiscard]] opl::Result<std::unique_ptr<CommandLineRequest>> commandLineRequest(opl::XmitFile& file,
                                                                                const std::vector<std::string>& arguments);

// The records as the request's writer frames them into a file of its own, in memory: the
// output settings of `model` (which is not changed) with the data set's defaults applied.
[[nodiscard]] opl::Result<std::vector<std::uint8_t>> frameRecords(const opl::ExtractRequest& model,
                                                                  const opl::DataSetEntry& dataSet, RecordCursor& cursor);

// Runs `opl -e -defaults ARGUMENTS FILE` on the opened file: the command line's options,
// the per-file outcomes in order. A refused command line or an extract that ends in
// failure fails with the highest severity and the message.
[[nodiscard]] opl::Result<std::vector<ExtractedFile>> extractWithOptions(opl::XmitFile& file,
                                                                        const std::vector<std::string>& arguments);

// One member (or the sequential data set, for an empty name) through the engine's extract
// of `extractType`, written into memory: the bytes its file would hold.
[[nodiscard]] opl::Result<std::vector<std::uint8_t>> extractIntoMemory(opl::XmitFile& file, std::uint32_t dataSetNumber,
                                                                       const std::string& member,
                                                                       std::uint32_t extractType);

}  // namespace pelmor
