/*
 * Writes a listing in one of two ways, chosen by open and remembered in direct_: straight through
 * fd_ for a shared listing or a device, or through own_, which puts the file in place at the end.
 * write and finish follow that choice, so open must come first, and a listing of the run's own
 * appears at its path only after finish succeeds. Failures name the path and, where one is known,
 * the system's error.
 */
#include "binder/listing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/byte_view.h"

namespace opl::obr {

ListingFile::~ListingFile() {
    closeShared();
    own_.discard();
}

Status ListingFile::failure(const char* what, int error) const {
    return Status::failure(RC_REFUSED, std::string(what) + " listing " + path_ + ": " + std::strerror(error));
}

// Resetting fd_ lets this be called again without closing a number that may by then belong to
// another file.
void ListingFile::closeShared() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Status ListingFile::open(const std::string& path, bool append) {
    closeShared();
    own_.discard();
    path_ = path;
    direct_ = true;
    if (!append) {
        struct stat target {};
        // stat follows links, so that a link such as /dev/stdout is judged by the device or pipe
        // it leads to.
        if (::stat(path.c_str(), &target) == 0 && (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode))) {
            fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            return fd_ < 0 ? failure("cannot open", errno) : Status::success();
        }
        // lstat looks at the path itself: a directory is refused at once, but a link to a
        // directory is not, as the link is what gets replaced.
        if (::lstat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return failure("cannot open", EISDIR);
        direct_ = false;
        if (Status s = own_.open(path); s.failed())
            return own_.errorNumber() != 0 ? failure("cannot open", own_.errorNumber()) : s;
        return Status::success();
    }
    // O_NOFOLLOW refuses a link at the path, also a dangling one that O_CREAT would make
    // the target of; O_NONBLOCK keeps a FIFO there from holding the open until a reader
    // comes, so that it can be refused below.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int error = errno;
        // Told by what is there: a FIFO without a reader fails with ENXIO.
        struct stat there {};
        if (::lstat(path.c_str(), &there) != 0 || S_ISREG(there.st_mode) || S_ISDIR(there.st_mode))
            return failure("cannot open", error);
        return Status::failure(RC_REFUSED, "cannot append to listing " + path +
                                               (S_ISLNK(there.st_mode) ? ": it is a symbolic link" : ": it is not a regular file"));
    }
    struct stat file {};
    if (::fstat(fd_, &file) != 0) {
        // Kept before closing, since close may change errno.
        const int error = errno;
        closeShared();
        return failure("cannot open", error);
    }
    // Tested on the open descriptor and not on the path, so that the answer holds for the very
    // file that will be written.
    if (!S_ISREG(file.st_mode)) {
        closeShared();
        return Status::failure(RC_REFUSED, "cannot append to listing " + path + ": it is not a regular file");
    }
    return Status::success();
}

Status ListingFile::write(const std::string& text) {
    if (!direct_) {
        if (Status s = own_.write(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())); s.failed())
            return own_.errorNumber() != 0 ? failure("cannot write", own_.errorNumber()) : s;
        return Status::success();
    }
    if (fd_ < 0) return Status::failure(RC_REFUSED, "listing " + path_ + " is not open");
    std::size_t done = 0;
    // write may take only part of the text; with 100 bytes to go and 60 taken, the next turn
    // starts at byte 60. An interrupted call is simply repeated.
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure("cannot write", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return Status::success();
}

Status ListingFile::finish() {
    if (!direct_) {
        if (Status s = own_.commit(); s.failed())
            return own_.errorNumber() != 0 ? failure("cannot write", own_.errorNumber()) : s;
        return Status::success();
    }
    // fd_ is cleared before the close, so that the destructor does not close it again even when
    // this close fails. The result is checked because a write error may show up only here.
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) return failure("cannot write", errno);
    return Status::success();
}

}  // namespace opl::obr
