/*
 * Turns a request into the settings of its output file and carries the outcome back into the
 * request, as counters or as a failure. The settings are filled in from the request first, then
 * adjusted for content written as bytes and for dumps.
 */
#include "extract/extract_output.h"

#include <cstring>

#include "codepage/utf8_text.h"
#include "extract/extract_state.h"

namespace opl {

OutputSettings outputSettings(const ExtractRequest& request, const std::string& path, const DataSetEntry* dataSet) {
    OutputSettings s;
    s.path = path;
    s.traceLevel = request.traceLevel;
    const ActiveCodePages& pages = request.state ? request.state->codePages() : builtInCodePages();
    // Only a pointer is kept: the code pages must outlive the settings.
    s.codePages = &pages;
    switch (request.extractType) {
        case EXTRACT_TEXT: s.form = OutputForm::text; break;
        case EXTRACT_DUMP: s.form = OutputForm::dump; break;
        case EXTRACT_AUTO: s.form = OutputForm::text; break;
        default: s.form = OutputForm::binary; break;
    }
    s.format = request.outputFormat;
    s.recordLength = request.recordLength;
    s.blockSize = request.blockSize;
    s.lineEnd = request.lineEnd;
    s.options = request.options;
    s.padChar = request.padChar;
    s.tabWidth = request.tabWidth;
    // A target announced as existing was answered with replace; one announced as new is
    // replaced only by the policy told in advance, should a file take the name meanwhile.
    s.replaceExisting = (request.stateFlags & STATE_NEW_FILE) == 0 || (request.answerPolicy & ANSWER_EXISTS_REPLACE) != 0;
    s.intoDevice = (request.stateFlags & STATE_SEQUENTIAL) != 0;
    // Comes after the general assignments because it overrides them; without a state the content
    // is unknown and the text form stands.
    if (request.extractType == EXTRACT_AUTO && request.state && writesBytes(request.state->content.kind)) {
        // The records' bytes joined, as they are.
        s.form = OutputForm::binary;
        s.format = FORMAT_NONE;
        s.recordLength = 0;
        s.blockSize = 0;
        s.options = 0;
    }
    if (s.form == OutputForm::dump) {
        if (dataSet != nullptr) s.dumpTitle = reportText(pages, dataSet->dsn);
        if (request.memberName[0] != '\0') {
            s.dumpTitle += '(';
            // A data set title MY.LIB and member ABC give MY.LIB(ABC); strnlen keeps the read
            // inside the array.
            s.dumpTitle.append(request.memberName, strnlen(request.memberName, sizeof request.memberName));
            s.dumpTitle += ')';
        }
    }
    return s;
}

void countPlacement(ExtractRequest& request) {
    switch (request.placement) {
        case Placement::created: ++request.filesCreated; break;
        case Placement::replaced: ++request.filesReplaced; break;
        case Placement::kept: ++request.filesSkipped; break;
    }
}

void takeOutputFailure(ExtractRequest& request, const Status& failure) {
    request.returnCode = failure.severity();
    // The message field is a bare pointer, so the text goes through keepMessage instead of being
    // pointed to inside failure, which belongs to the caller.
    request.message = keepMessage(request, failure.message());
    if (failure.severity() == RC_TRUNCATED) request.fileName = nullptr;
}

}  // namespace opl
