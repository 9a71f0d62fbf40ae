#include "common/folder_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace opl {

namespace {

// Folders inside the folder are followed this deep; what lies deeper stays (and with it
// the folders above it).
constexpr int MAX_DEPTH = 8;
// Passes over one folder: entries removed while it is read may hide others from the pass.
constexpr int MAX_PASSES = 16;

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

void removeContents(int folder, int depth);

// Removes one entry of `folder`: a file or link at once, a folder with its contents.
bool removeEntry(int folder, const char* name, int depth) {
    if (unlinkat(folder, name, 0) == 0) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    if (depth >= MAX_DEPTH) return false;
    const int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) return false;
    removeContents(inner, depth + 1);
    close(inner);
    return unlinkat(folder, name, AT_REMOVEDIR) == 0;
}

void removeContents(int folder, int depth) {
    alignas(struct dirent64) char buffer[1024];
    for (int pass = 0; pass < MAX_PASSES; ++pass) {
        if (lseek(folder, 0, SEEK_SET) != 0) return;
        bool removed = false;
        for (;;) {
            const ssize_t got = getdents64(folder, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                if (!isDotOrDotDot(entry->d_name) && removeEntry(folder, entry->d_name, depth)) removed = true;
            }
        }
        if (!removed) return;
    }
}

}  // namespace

void removeFolderWithContents(const char* path) {
    const int saved = errno;
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        removeContents(folder, 0);
        close(folder);
        rmdir(path);
    }
    errno = saved;
}

}  // namespace opl
