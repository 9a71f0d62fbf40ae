#include "common/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// An unnamed file gets its name through /proc (linkat with AT_EMPTY_PATH would need a
// privilege); without /proc it could never be named, so none is made.
bool unnamedFilesCanBeNamed() {
    static const bool possible = ::access("/proc/self/fd", X_OK) == 0;
    return possible;
}

// The hidden names of the fallback and of a replacement's moment beside its target.
std::string hiddenName(const std::string& targetPath) {
    static thread_local std::mt19937_64 random = [] {
        std::random_device device;
        return std::mt19937_64((std::uint64_t{device()} << 32) ^ device() ^ static_cast<std::uint64_t>(::getpid()));
    }();
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    return folderOf(targetPath) + "." + baseOf(targetPath) + suffix;
}

bool replaceable(mode_t mode) { return S_ISREG(mode) || S_ISLNK(mode); }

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

Result<Placement> ReplacingFile::failPlacement(const char* operation, int error) {
    const Status failed = fail(operation, error);
    discard();
    return Failure{failed.severity(), failed.message()};
}

Status ReplacingFile::open(const std::string& targetPath) {
    discard();
    targetPath_ = targetPath;
    failed_ = false;
    errorNumber_ = 0;
    written_ = 0;
    mode_ = 0;
    if (baseOf(targetPath).empty()) return Status::failure(RC_REFUSED, "No file name in " + targetPath);
    // What truncating the target would have refused is refused before anything is written.
    struct stat target {};
    if (::lstat(targetPath.c_str(), &target) == 0) {
        if (S_ISDIR(target.st_mode)) return fail("CREAT", EISDIR);
        if (S_ISREG(target.st_mode)) {
            if (::access(targetPath.c_str(), W_OK) != 0) return fail("CREAT", errno);
            mode_ = target.st_mode & 07777;
        }
    }
    const std::string folder = folderOf(targetPath);
    int fd = -1;
    if (unnamedFilesCanBeNamed()) {
        fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // Not every file system makes unnamed files (nor did kernels before 3.11).
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail("CREAT", errno);
    }
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        // The signal's slot exists before the name does, and a signal waits for the name: no
    // moment leaves it behind.
        const std::string candidate = hiddenName(targetPath);
        int slot = NO_SLOT;
        if (!beginKeptName(candidate, slot)) return fail("CREAT", EINTR);
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        const int error = errno;
        endKeptName();
        if (fd < 0) {
            releaseRemovalOnSignal(slot);
            if (error != EEXIST) return fail("CREAT", error);
            continue;
        }
        temporaryPath_ = candidate;
        signalSlot_ = slot;
    }
    if (fd < 0) return fail("CREAT", EEXIST);
    fd_ = fd;
    if (mode_ != 0 && ::fchmod(fd_, mode_) != 0) {
        const Status s = fail("CREAT", errno);
        discard();
        return s;
    }
    buffer_.reserve(BUFFER_SIZE);
    return Status::success();
}

int ReplacingFile::streamDescriptor() {
    if (fd_ < 0) {
        errorNumber_ = EBADF;
        return -1;
    }
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) errorNumber_ = errno;
    return fd;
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
    if (::fsync(fd_) != 0) return fail("WRIT", errno);
    return place(true).status();
}

Status ReplacingFile::linkUnder(const std::string& name, int& error) {
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return Status::success();
    error = errno;
    return Status::failure(RC_REFUSED, std::strerror(error));
}

Result<Placement> ReplacingFile::place(bool replaceExisting) {
    if (failed_) {
        discard();
        return Failure{RC_REFUSED, failure_};
    }
    if (fd_ < 0) return Failure{RC_REFUSED, "The output file is not open"};
    if (Status s = flush(); s.failed()) {
        discard();
        return Failure{s.severity(), s.message()};
    }
    // The target may come and go meanwhile (another process in the folder): a few rounds.
    for (int round = 0; round < 8; ++round) {
        int error = 0;
        if (temporaryPath_.empty()) {
            if (linkUnder(targetPath_, error).ok()) {
                discard();
                return Placement::created;
            }
        } else if (::renameat2(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, targetPath_.c_str(), RENAME_NOREPLACE) ==
                   0) {
            forgetTemporary();
            discard();
            return Placement::created;
        } else if (errno == EINVAL) {
            // A file system without the flag: a second link fails on an existing name as well.
            if (::link(temporaryPath_.c_str(), targetPath_.c_str()) == 0) {
                discard();
                return Placement::created;
            }
            error = errno;
        } else {
            error = errno;
        }
        if (error != EEXIST) return failPlacement("RENAME", error);
        struct stat target {};
        if (::lstat(targetPath_.c_str(), &target) != 0) {
            if (errno == ENOENT) continue;  // gone again: name the file once more
            return failPlacement("RENAME", errno);
        }
        if (S_ISDIR(target.st_mode)) return failPlacement("RENAME", EISDIR);
        if (!replaceable(target.st_mode)) {
            failed_ = true;
            errorNumber_ = 0;
            failure_ = "Not a regular file, not replaced: " + targetPath_;
            discard();
            return Failure{RC_REFUSED, failure_};
        }
        if (!replaceExisting) {
            discard();
            return Placement::kept;
        }
        Result<Placement> replaced = replaceTarget();
        if (replaced.failed() && errorNumber_ == ENOENT) continue;
        return replaced;
    }
    return failPlacement("RENAME", EEXIST);
}

// The file takes a hidden name beside the target (its signal slot first), the two names are
// exchanged, and the old file's name is removed at once: the descriptor held on it lets
// the blocks be freed by a background thread. Renaming over the target would do the same
// in one call, but ext4 (the auto_da_alloc default) then starts writing the new file back
// at once, and the old file's blocks are freed while the caller waits.
Result<Placement> ReplacingFile::replaceTarget() {
    if (temporaryPath_.empty()) {
        for (int attempt = 0; temporaryPath_.empty(); ++attempt) {
            const std::string candidate = hiddenName(targetPath_);
            int slot = NO_SLOT;
            if (!beginKeptName(candidate, slot)) return failPlacement("RENAME", EINTR);
            int error = 0;
            const bool named = linkUnder(candidate, error).ok();
            endKeptName();
            if (named) {
                temporaryPath_ = candidate;
                signalSlot_ = slot;
                break;
            }
            releaseRemovalOnSignal(slot);
            if (error != EEXIST || attempt == 100) return failPlacement("RENAME", error);
        }
    }
    if (Status s = exchangeWithTarget(temporaryPath_); s.failed()) {
        const int error = errorNumber_;
        if (error == ENOENT) {
            // The target went away: the next round names the file afresh.
            failed_ = false;
            return Failure{RC_REFUSED, s.message()};
        }
        discard();
        return Failure{s.severity(), s.message()};
    }
    return Placement::replaced;
}

Status ReplacingFile::exchangeWithTarget(const std::string& named) {
    const char* temporary = named.c_str();
    const char* target = targetPath_.c_str();
    int old = -1;
    if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
        old = ::open(temporary, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (old < 0 || ::fstat(old, &st) != 0 || !replaceable(st.st_mode)) {
            // A folder (or a device) put there since the check goes back where it was.
            if (old >= 0) ::close(old);
            if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE) != 0) {
                // The new file holds the target's name and the hidden one what was there.
                const Status s = fail("RENAME", errno);
                forgetTemporary();
                return s;
            }
            return fail("RENAME", S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
        }
    } else if (errno == EINVAL) {
        // A file system without the exchange: the old file held open, then renamed over.
        old = ::open(target, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (old < 0) return fail("RENAME", errno);
        struct stat st {};
        if (::fstat(old, &st) != 0 || !replaceable(st.st_mode)) {
            ::close(old);
            return fail("RENAME", EISDIR);
        }
        if (::rename(temporary, target) != 0) {
            const int error = errno;
            ::close(old);
            return fail("RENAME", error);
        }
        forgetTemporary();
        closeInBackground(old);
        return Status::success();
    } else {
        return fail("RENAME", errno);
    }
    ::unlink(temporary);
    forgetTemporary();
    closeInBackground(old);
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
    releaseRemovalOnSignal(std::exchange(signalSlot_, NO_SLOT));
}

}  // namespace opl
