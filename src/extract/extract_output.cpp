/*
 * Carries data between the request and the output writer: the output fields become the writer's
 * settings before a file is opened, and a failed status becomes the request's return code and
 * message afterwards. Neither method touches the file.
 */
#include "extract/extract_output.h"

#include <cstring>

#include "codepage/utf8_text.h"
#include "common/engine_context.h"

namespace opl {

OutputSettings outputSettings(const ExtractRequest& request, const std::string& path, const DataSetEntry* dataSet) {
    OutputSettings s;
    s.path = path;
    switch (request.extractType) {
        case EXTRACT_TEXT: s.form = OutputForm::text; break;
        case EXTRACT_DUMP: s.form = OutputForm::dump; break;
        // Delink and relink decks come this way too: they are written as binary records.
        default: s.form = OutputForm::binary; break;
    }
    s.format = request.outputFormat;
    s.recordLength = request.recordLength;
    s.blockSize = request.blockSize;
    s.lineEnd = request.lineEnd;
    s.options = request.options;
    s.padChar = request.padChar;
    s.tabWidth = request.tabWidth;
    if (s.form == OutputForm::dump) {
        if (dataSet != nullptr) s.dumpTitle = reportText(dataSet->dsn);
        if (request.memberName[0] != '\0') {
            s.dumpTitle += '(';
            // The length is bounded by the array, so a name without a terminator is not read past
            // its end.
            s.dumpTitle.append(request.memberName, strnlen(request.memberName, sizeof request.memberName));
            s.dumpTitle += ')';
        }
    }
    return s;
}

void takeOutputFailure(ExtractRequest& request, const Status& failure) {
    EngineContext& context = engineContext();
    // The request keeps a bare pointer, so the text is copied into the engine context, which
    // outlives the status.
    context.messageBuffer = failure.message();
    request.returnCode = failure.severity();
    request.message = context.messageBuffer.c_str();
    if (failure.severity() == RC_TRUNCATED) request.fileName = nullptr;
}

}  // namespace opl
