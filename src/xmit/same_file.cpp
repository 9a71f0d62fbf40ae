/*
 * Compares what a path leads to with what a handle has open, so that the spelling of the path does
 * not matter.
 */
#include "xmit/same_file.h"

#include <cstdio>
#include <sys/stat.h>

namespace opl {

bool namesOpenFile(const std::string& path, const FileHandle& handle) {
    if (handle.stream == nullptr || path.empty()) return false;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return false;
    return isOpenFile(target, handle);
}

bool isOpenFile(const struct stat& target, const FileHandle& handle) {
    struct stat open {};
    // fstat() asks the open descriptor, not the handle's path, so a rename after opening changes
    // nothing.
    if (handle.stream == nullptr || ::fstat(fileno(handle.stream), &open) != 0) return false;
    return target.st_dev == open.st_dev && target.st_ino == open.st_ino;
}

}  // namespace opl
