#pragma once
// What the paths of `opl -c` name: one regular file is a sequential data set; a folder (its
// regular files, not recursive) or several files a PDS with one member per file, named
// after the file up to its first ".", in upper case.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

namespace opl {

struct InputFile {
    std::string path;
    std::string memberName;  // empty for a sequential data set
    dev_t device = 0;
    ino_t inode = 0;
};

struct CreationInputs {
    bool partitioned = false;
    std::string baseName;       // the folder's or the single file's name, for the default DSN
    std::vector<InputFile> files;  // members sorted by name
    std::vector<std::pair<dev_t, ino_t>> identities;  // of every input, folders included
};

// 1 to 8 of A-Z, 0-9, @, # and $, not starting with a digit.
bool isMemberName(const std::string& name);
// Qualifiers of 1 to 8 of A-Z, 0-9, @, # $ and -, not starting with a digit or "-";
// 44 characters at most.
bool isDataSetName(const std::string& name);
// The member name a file gives: its name up to the first ".", in upper case.
std::string memberNameOf(const std::string& fileName);

// Fails with severity 12 and a message naming the files: nothing usable, a folder beside
// other paths, a folder without files, a member name refused, two files of one name.
// `note` hears of the entries of a folder that are passed over (links, folders, devices).
[[nodiscard]] Result<CreationInputs> collectCreationInputs(const std::vector<std::string>& paths,
                                                           const std::function<void(const std::string&)>& note);

}  // namespace opl
