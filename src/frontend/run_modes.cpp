/*
 * Turns the parsed options into the work of one mode. For an open file, runMode picks a report,
 * the extract or the dialogue, and the reports pass through a check that the file is complete.
 * runCreate stands apart: it needs no open file, fills a request from the options and prints the
 * outcome.
 */
#include "frontend/run_modes.h"

#include <algorithm>

#include "common/standard_streams.h"
#include "create/transmitted_file_creation.h"
#include "frontend/batch_defaults.h"
#include "frontend/extract_driver.h"
#include "frontend/interactive_menu.h"
#include "frontend/json_listing.h"
#include "frontend/member_list_report.h"
#include "xmit/closing_record.h"
#include "xmit/summary_report.h"

namespace opl {

namespace {

// -json is tested first and then splits on the mode. Only the plain member list passes its data
// set number through chosenDataSetNumber; the other three get the number as given, 0 included.
ReturnCode report(XmitFile& file, const RunOptions& options) {
    if (options.json && options.runMode == RUN_SUMMARY) return printJsonSummary(file, options.dataSetNumber);
    if (options.json) return printJsonMemberList(file, options.dataSetNumber);
    if (options.runMode == RUN_SUMMARY) return printSummaryReport(file, options.dataSetNumber);
    return printMemberList(file, chosenDataSetNumber(file, options.dataSetNumber, options.useDefaults), options.content);
}

// The reports read no further than the control records and the directory, so they would
// look sound for a file cut short; an extract finds out by itself when the data ends.
ReturnCode reportOfWholeFile(XmitFile& file, const RunOptions& options) {
    // The report is printed first, so a file cut short still shows what could be read, with the
    // warning after it.
    const ReturnCode result = report(file, options);
    if (endsWithClosingRecord(file)) return result;
    printError("Warning: the file ends before its INMR06 record: it was cut short\n");
    // Raises a lower code to RC_WARNING but lets a higher one from the report stand.
    return std::max(result, RC_WARNING);
}

}  // namespace

ReturnCode runCreate(const RunOptions& o) {
    CreationRequest r;
    for (const char* input : o.createInputs) r.inputs.emplace_back(input);
    r.outputPath = o.outputPath != nullptr ? o.outputPath : "";
    // A null option was not given: the field then keeps the value CreationRequest starts with. The
    // output path differs, as null becomes an empty text there.
    if (o.dataSetName != nullptr) r.dsn = o.dataSetName;
    if (o.recordFormat != nullptr) r.recfm = o.recordFormat;
    r.lrecl = o.lrecl;
    r.blksize = o.blksize;
    if (o.fromAddress != nullptr) r.from = o.fromAddress;
    if (o.toAddress != nullptr) r.to = o.toAddress;
    if (o.messagePath != nullptr) r.messagePath = o.messagePath;
    r.binary = o.binary;
    // A borrowed pointer: the options keep the code pages alive during the call.
    r.codePages = o.codePages.get();
    // Only 1 turns truncation on; the 0 of an option not given leaves it off. The replace mode
    // below likewise counts only when it is 2.
    r.truncate = o.trunc == 1;
    r.substitute = o.substitute;
    r.statistics = !o.noStatistics;
    r.replace = o.replaceMode == 2;
    const Result<CreationOutcome> made =
        createTransmittedFile(r, [](const std::string& note) { printError("%s\n", note.c_str()); });
    if (made.failed()) {
        printError("%s\n", made.message().c_str());
        // The failure brings its own severity, which becomes the return code.
        return made.severity();
    }
    const CreationOutcome& out = made.value();
    const char* done = out.placement == Placement::replaced ? "replaced" : "created";
    if (out.partitioned)
        printReport("%s %s: PDS %s with %zu members, %llu records\n", r.outputPath.c_str(), done, out.dsn.c_str(),
                    out.members, static_cast<unsigned long long>(out.records));
    else
        printReport("%s %s: sequential data set %s with %llu records\n", r.outputPath.c_str(), done, out.dsn.c_str(),
                    static_cast<unsigned long long>(out.records));
    return RC_OK;
}

// The default branch takes every mode not named, RUN_CREATE included, so runProgram has to send
// that one to runCreate beforehand.
ReturnCode runMode(XmitFile& file, const RunOptions& options) {
    switch (options.runMode) {
        case RUN_SUMMARY:
        case RUN_LIST: return reportOfWholeFile(file, options);
        case RUN_EXTRACT: return runExtract(file, options);
        default: return runInteractive(file, options);
    }
}

}  // namespace opl
