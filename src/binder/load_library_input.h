#pragma once
// Reads the load modules of a transmitted load library: the library that NAME X(R) adds
// to, and the libraries that INCLUDE and the automatic call take modules from.
#include <string>
#include <vector>

#include "common/result.h"
#include "loadmod/load_module.h"

namespace opl::obr {

struct LibraryModule {
    std::string name;  // ASCII, trailing blanks dropped
    LoadModule module;  // with its aliases from the directory
};

struct LoadLibraryContents {
    std::string dsn;
    std::uint32_t blksize = 0;
    std::vector<LibraryModule> modules;  // in the order of their data
};

// Every module of the first load library in the transmitted file at `path`, or in the
// tape image there (an unloaded load library among its files). Fails
// (severity 12) for a file that cannot be opened or is damaged, one without a load
// library, and a member that is not a load module the reader takes; the message names
// the file and the member.
[[nodiscard]] Result<LoadLibraryContents> readLoadLibraryFile(const std::string& path);

// A directory entry's member or alias name as ASCII, trailing blanks dropped.
std::string entryName(const MemberEntry& entry);

}  // namespace opl::obr
