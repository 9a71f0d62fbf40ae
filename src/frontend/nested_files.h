#pragma once
#include <string>

#include "common/result.h"

namespace opl {

// A transmitted file that an extract wrote for a member (or a sequential data set), to be
// unpacked in turn under -recursive.
struct NestedFile {
    std::string path;   // the file written
    std::string label;  // the members it lies in, for messages: FILE(LINKLIB)(SAMPLES)
    std::string name;   // the member's name (or the file's, without its extension)
    int depth = 1;      // 1 for a member of the file on the command line
};

// Nested files are opened to this depth; a deeper one is written but not unpacked.
inline constexpr int MAX_NESTING = 8;

// Where a nested file's contents go: the folder beside it, named after the file without its
// extension ("out/linklib.xmi" gives "out/linklib/"; a name without one gets ".d" added).
struct NestedTargets {
    std::string folder;
    std::string memberPattern;  // the folder and the last component of the run's pattern
    std::string dataSetPath;    // a sequential data set: the folder and the member's name
};

// The targets of a nested file, its folder made if it is not there. `pattern` is the run's
// -out: its last component names the files in the folder as it named them in the parent
// (a path that is no member pattern gives "&m.&e").
[[nodiscard]] Result<NestedTargets> prepareNestedFolder(const NestedFile& nested, const char* pattern);

// The last component of a path without its extension.
std::string pathStem(const std::string& path);

}  // namespace opl
