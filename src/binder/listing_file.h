#pragma once
#include <string>

#include "common/replacing_file.h"
#include "common/result.h"

namespace opl::obr {

// The listing file of a run, written like every output of the project. A listing of the
// run's own is written beside its path and renamed into place when the run ends, so that
// a link there is replaced as a link, never written through, and an interrupted run
// leaves the old listing as it was. A shared listing ("-sysprint+", one for several runs)
// is appended to in place, but only when it is a regular file and not a symbolic link;
// it is made when absent. A character device or FIFO (such as /dev/stdout in a pipeline)
// is written into, as it is no file to replace.
class ListingFile {
public:
    ListingFile() = default;
    ListingFile(const ListingFile&) = delete;
    ListingFile& operator=(const ListingFile&) = delete;
    // A listing not finished is dropped (a shared one keeps what was appended).
    ~ListingFile();

    [[nodiscard]] Status open(const std::string& path, bool append);
    [[nodiscard]] Status write(const std::string& text);
    // Puts a listing of its own in place, or closes a shared one.
    [[nodiscard]] Status finish();

private:
    Status failure(const char* what, int error) const;
    void closeShared();

    std::string path_;
    bool direct_ = false;  // written through fd_, not replaced
    int fd_ = -1;          // the shared listing or the device
    ReplacingFile own_;
};

}  // namespace opl::obr
