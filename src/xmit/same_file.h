#pragma once
#include <sys/stat.h>

#include <string>

#include "io/file_handle.h"
#include "xmit/xmit_file.h"

namespace opl {

// True when `path` names the file open in `handle`: the same device and inode, so also
// through a symbolic link or as another hard link. A path that does not exist (yet)
// names no open file.
bool namesOpenFile(const std::string& path, const FileHandle& handle);
// The same for a path whose stat() the caller already has.
bool isOpenFile(const struct stat& target, const FileHandle& handle);

// True when writing `path` would write over the transmitted file being read. Outputs
// (member files, listings, binder output) are refused with "target is the transmitted
// file" before anything is written.
inline bool isTransmittedFile(const std::string& path, const XmitFile& file) {
    return namesOpenFile(path, file.handle());
}

}  // namespace opl
