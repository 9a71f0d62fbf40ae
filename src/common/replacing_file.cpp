#include "common/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "common/background_removal.h"

namespace opl {

namespace {

constexpr std::size_t BUFFER_SIZE = 1 << 16;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ReplacingFile::~ReplacingFile() {
    discard();
}

Status ReplacingFile::fail(const char* operation, int error) {
    failed_ = true;
    errorNumber_ = error;
    failure_ = std::string(operation) + " error: " + std::strerror(error) + " (" + targetPath_ + ")";
    return Status::failure(RC_REFUSED, failure_);
}

// An old file that an earlier replacement in the folder left is written over instead of a
// new file made and the old one's blocks freed, when nothing else can tell: a plain file
// of one link, ours as a new file would be (owner and group), without extended attributes
// (ACLs, security labels), that no one else holds open (a write lease is granted only
// then; it is let go at once). It gets the target's permissions, as a new one would.
bool ReplacingFile::reuseOldFile(const struct stat& target) {
    std::string path;
    int slot = NO_SLOT;
    if (!takeForReuse(folderOf(targetPath_), path, slot)) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat old {};
    const bool usable = fd >= 0 && ::fstat(fd, &old) == 0 && S_ISREG(old.st_mode) && old.st_nlink == 1 &&
                        old.st_uid == ::geteuid() && old.st_gid == ::getegid() &&
                        ::flistxattr(fd, nullptr, 0) == 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (usable) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    if (!usable || ::fchmod(fd, target.st_mode & 07777) != 0) {
        if (fd >= 0) ::close(fd);
        removeInBackground(std::move(path), slot);
        return false;
    }
    fd_ = fd;
    temporaryPath_ = std::move(path);
    signalSlot_ = slot;
    reused_ = true;
    reusedSize_ = static_cast<std::uint64_t>(old.st_size);
    buffer_.reserve(BUFFER_SIZE);
    return true;
}

Status ReplacingFile::finishReuse(int fd, std::uint64_t length) {
    if (!reused_ || length >= reusedSize_) return Status::success();
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return fail("WRIT", errno);
    return Status::success();
}

Status ReplacingFile::open(const std::string& targetPath) {
    discard();
    targetPath_ = targetPath;
    failed_ = false;
    errorNumber_ = 0;
    written_ = 0;
    reused_ = false;
    reusedSize_ = 0;
    if (baseOf(targetPath).empty()) return Status::failure(RC_REFUSED, "No file name in " + targetPath);
    struct stat target {};
    const bool regularTarget = ::lstat(targetPath.c_str(), &target) == 0 && S_ISREG(target.st_mode);
    if (regularTarget && reuseOldFile(target)) return Status::success();
    std::random_device device;
    std::mt19937_64 random((std::uint64_t{device()} << 32) ^ device() ^ static_cast<std::uint64_t>(::getpid()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        const std::string candidate = folderOf(targetPath) + "." + baseOf(targetPath) + suffix;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporaryPath_ = candidate;
            signalSlot_ = keepForRemovalOnSignal(candidate);
            if (regularTarget && ::fchmod(fd, target.st_mode & 07777) != 0) {
                const int error = errno;
                discard();
                return fail("CREAT", error);
            }
            buffer_.reserve(BUFFER_SIZE);
            return Status::success();
        }
        if (errno != EEXIST) return fail("CREAT", errno);
    }
    return fail("CREAT", EEXIST);
}

Status ReplacingFile::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("WRIT", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return Status::success();
}

Status ReplacingFile::write(ByteView bytes) {
    if (failed_) return Status::failure(RC_REFUSED, failure_);
    if (fd_ < 0) return Status::failure(RC_REFUSED, "The output file is not open");
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const std::size_t n = std::min(left, BUFFER_SIZE - buffer_.size());
        buffer_.insert(buffer_.end(), p, p + n);
        p += n;
        left -= n;
        written_ += n;
        if (buffer_.size() == BUFFER_SIZE)
            if (Status s = flush(); s.failed()) return s;
    }
    return Status::success();
}

Status ReplacingFile::commit() {
    if (failed_) return Status::failure(RC_REFUSED, failure_);
    if (fd_ < 0) return Status::failure(RC_REFUSED, "The output file is not open");
    if (Status s = flush(); s.failed()) return s;
    if (Status s = finishReuse(fd_, written_); s.failed()) return s;
    if (::fsync(fd_) != 0) return fail("WRIT", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("CLOS", errno);
    return putInPlace(false);
}

int ReplacingFile::releaseDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

Status ReplacingFile::renameOverTarget() { return putInPlace(true); }

// The two names are exchanged, then the temporary name, which now holds the old file, is
// removed, at once or in the background. Renaming over an existing file would do the same
// in one call, but ext4 (the auto_da_alloc default) then starts writing the new file back
// at once, and the old file's blocks are freed while the caller waits. A target that does
// not exist, or a file system without the exchange, takes the plain rename.
Status ReplacingFile::putInPlace(bool removeOldLater) {
    if (temporaryPath_.empty()) return Status::failure(RC_REFUSED, "The output file is not open");
    const char* temporary = temporaryPath_.c_str();
    const char* target = targetPath_.c_str();
    if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
        // The target was checked when the file was opened; a folder put there since then
        // goes back, and the rename below refuses it as it would have.
        struct stat old;
        if (::lstat(temporary, &old) != 0 || !S_ISDIR(old.st_mode)) {
            if (removeOldLater) {
                // The slot goes with the old file, released once it is removed; until then
                // it may serve a later replacement in the folder.
                offerForReuse(std::move(temporaryPath_), std::exchange(signalSlot_, NO_SLOT));
            } else {
                ::unlink(temporary);
            }
            forgetTemporary();
            return Status::success();
        }
        if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE) != 0) {
            // The new file holds the target's name and the folder the temporary one.
            const Status s = fail("RENAME", errno);
            forgetTemporary();
            return s;
        }
    }
    if (::rename(temporary, target) != 0) {
        const Status s = fail("RENAME", errno);
        ::unlink(temporary);
        forgetTemporary();
        return s;
    }
    forgetTemporary();
    return Status::success();
}

void ReplacingFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        forgetTemporary();
    }
    buffer_.clear();
}

void ReplacingFile::forgetTemporary() {
    temporaryPath_.clear();
    reused_ = false;
    reusedSize_ = 0;
    releaseRemovalOnSignal(std::exchange(signalSlot_, NO_SLOT));
}

}  // namespace opl
