/*
 * Turns the path given in a request into the path of the file to write, and tells what already
 * stands there. startSequentialExtract expands the directory prefix, checks the last component,
 * completes the extension from the content where wanted, and examines the target last, so that the
 * test is made on the final name. For members, parseMemberPattern cuts a pattern into the pieces
 * that memberTargetPath joins again around a member name.
 */
#include "extract/output_naming.h"

#include <cstring>
#include <unistd.h>

#include "extract/content_naming.h"
#include "extract/content_peek.h"
#include "extract/extract_state.h"
#include "io/file_handle.h"
#include "io/io_trace.h"
#include "xmit/same_file.h"

namespace opl {

std::string expandDirectoryPrefix(const std::string& path, const XmitFile& file) {
    if (path.size() < 2 || path[0] != '&' || (path[1] != 'D' && path[1] != 'd')) return path;
    std::size_t rest = 2;
    // The slash goes too, as nothing is put between the two parts below: with a directory length
    // of 0, "&D/x" becomes "x", relative to the current folder, and not "/x".
    if (rest < path.size() && path[rest] == '/') ++rest;
    const std::string& input = file.path();
    const std::size_t directoryLength = std::min<std::size_t>(file.directoryLength(), input.size());
    return input.substr(0, directoryLength) + path.substr(rest);
}

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Result<MemberPattern> parseMemberPattern(const std::string& path) {
    const std::string_view last = lastComponent(path);
    // "&M" and "&M.txt" pass, "&Mx" does not. For "out/&m.txt" the last component has 6 of the 10
    // characters, which gives prefixLength 4, nameCase 0 and suffix ".txt".
    if (last.size() < 2 || last[0] != '&' || (last[1] != 'M' && last[1] != 'm') || (last.size() > 2 && last[2] != '.'))
        return Result<MemberPattern>::failure(RC_REFUSED, INVALID_MEMBER_PATTERN);
    MemberPattern pattern;
    pattern.prefixLength = static_cast<std::uint32_t>(path.size() - last.size());
    pattern.nameCase = last[1] == 'M' ? 1 : 0;
    pattern.suffix = std::string(last.substr(2));
    return pattern;
}

std::string memberTargetPath(std::string_view prefix, const char* memberName, std::uint32_t nameCase,
                             std::string_view suffix) {
    std::string path(prefix);
    for (const char* p = memberName; *p != '\0'; ++p) {
        char c = *p;
        if (nameCase == 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        path.push_back(c);
    }
    path.append(suffix);
    return path;
}

bool isUsableMemberFileName(const char* memberName) {
    if (memberName[0] == '\0') return false;
    if (std::strcmp(memberName, ".") == 0 || std::strcmp(memberName, "..") == 0) return false;
    return std::strchr(memberName, '/') == nullptr;
}

bool outputFileExists(const std::string& path, std::uint32_t traceLevel) { return fileAccess(path, F_OK, traceLevel).ok(); }

OutputTarget examineOutputTarget(const std::string& path, const XmitFile& file, std::uint32_t traceLevel) {
    struct stat target {};
    const bool present = !path.empty() && ::stat(path.c_str(), &target) == 0;
    // Tested ahead of the trace branch, so that the transmitted file is recognised at every trace
    // level.
    if (present && isOpenFile(target, file.handle())) return OutputTarget::transmittedFile;
    if (traceLevel >= TRACE_OPENS) return outputFileExists(path, traceLevel) ? OutputTarget::existing : OutputTarget::absent;
    return present ? OutputTarget::existing : OutputTarget::absent;
}

ExtractStatus startSequentialExtract(XmitFile& file, const DataSetEntry& dataSet, ExtractRequest& request) {
    if (request.memberCount != 0) {
        return endWith(request, RC_REFUSED, "Cannot extract members from a sequential file");
    }
    std::string target = expandDirectoryPrefix(request.outputPath, file);
    const std::string_view last = lastComponent(target);
    // This refuses a path that ends in "/" and a member pattern, which has no member to name here.
    // The path is reported as the caller gave it, since `target` is local to this call.
    if (last.empty() || last[0] == '&') {
        request.fileName = request.outputPath;
        return endWith(request, RC_REFUSED, "Invalid target file name");
    }
    request.state.reset(new ExtractState);
    ExtractState& state = *request.state;
    // The state keeps plain pointers to the file and the data set, so both must outlive it.
    state.xmitFile = &file;
    state.pages = request.codePages != nullptr ? request.codePages : &file.codePages();
    state.dataSet = &dataSet;
    state.sink = request.outputSink;
    state.wantsContent = request.extractType == EXTRACT_AUTO || hasContentExtension(last);
    if (state.wantsContent) {
        Result<MemberContent> content = peekDataSetContent(state.codePages().tables, file, dataSet);
        if (content.failed()) {
            // The failure lies in reading the input, so the message names the transmitted file and
            // not the target.
            request.fileName = file.path().c_str();
            return endWith(request, RC_DAMAGED, keepMessage(request, content.message()));
        }
        state.content = std::move(content).value();
        // `last` is a view into `target`. The right side is built in full before the assignment
        // replaces that text; `last` must not be used after it.
        target = target.substr(0, target.size() - last.size()) + expandContentExtension(last, state.content);
    }
    state.targetPath = std::move(target);
    // Points into the string the state owns, hence set after the move; changing targetPath later
    // would leave fileName dangling.
    request.fileName = state.targetPath.c_str();
    // Replacing the transmitted file would destroy the input before a record is read.
    const OutputTarget found = examineOutputTarget(state.targetPath, file, request.traceLevel);
    if (found == OutputTarget::transmittedFile) return endWith(request, RC_REFUSED, TARGET_IS_TRANSMITTED_FILE);
    if (found == OutputTarget::existing) return targetExists;
    request.stateFlags |= STATE_NEW_FILE;
    return targetNew;
}

}  // namespace opl
