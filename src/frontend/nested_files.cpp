/*
 * Works out where the contents of an unpacked transmitted file go and makes the folder for them.
 * The folder name comes from the file's path, and both target paths are built on it before mkdir
 * runs.
 */
#include "frontend/nested_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "extract/output_naming.h"

namespace opl {

std::string pathStem(const std::string& path) {
    const std::string last(lastComponent(path));
    // A dot in front marks a hidden file, not an extension: ".profile" stays whole.
    const std::size_t dot = last.rfind('.');
    return dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
}

Result<NestedTargets> prepareNestedFolder(const NestedFile& nested, const char* pattern) {
    NestedTargets t;
    const std::string_view last = lastComponent(nested.path);
    const std::size_t dot = last.rfind('.');
    const std::size_t parentLength = nested.path.size() - last.size();
    // For "out/linklib.xmi" the parent part is 4 long and the dot at 7, so 11 characters remain:
    // "out/linklib". Without an extension the folder would have the file's own name, hence ".d".
    t.folder = dot == std::string::npos || dot == 0 ? nested.path + ".d" : nested.path.substr(0, parentLength + dot);

    const std::string given = pattern != nullptr ? std::string(lastComponent(pattern)) : std::string();
    const std::string memberPart = parseMemberPattern(given).ok() ? given : std::string("&m.&e");
    Result<MemberPattern> parsedPattern = parseMemberPattern(memberPart);
    if (parsedPattern.failed()) return parsedPattern.failureValue();
    const MemberPattern& parsed = parsedPattern.value();
    t.memberPattern = t.folder + "/" + memberPart;
    t.dataSetPath = memberTargetPath(t.folder + "/", nested.name.c_str(), parsed.nameCase, parsed.suffix);

    if (::mkdir(t.folder.c_str(), 0777) != 0) {
        // Saved at once, as stat may overwrite errno. An existing directory is accepted, so a
        // second run can use it again.
        const int error = errno;
        struct stat there {};
        if (error != EEXIST || ::stat(t.folder.c_str(), &there) != 0 || !S_ISDIR(there.st_mode))
            return Failure{RC_REFUSED, t.folder + ": MKDIR error: " + std::strerror(error)};
    }
    return t;
}

}  // namespace opl
