/*
 * Remembers a folder's names so that a member's target can be called absent without a lookup. One
 * read fills the set, then find and note work on folded keys; whatever is uncertain is answered as
 * present, which sends the caller to the file system.
 */
#include "extract/output_folder_names.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "io/file_handle.h"

namespace opl {

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

// Folding covers only A to Z, so a name with other letters cannot be compared reliably; find
// reports it as present and note ignores it.
bool OutputFolderNames::foldable(std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || c == '~') return false;
    }
    return true;
}

std::string OutputFolderNames::folded(std::string_view name) {
    std::string result(name);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

Status OutputFolderNames::read(const std::string& folder, std::size_t mostNames) {
    // Cleared first, so that each early return below leaves find answering present for every name.
    known_ = false;
    present_.clear();
    noted_.clear();
    const std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!directory) return systemFailure(errno);
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, zeroed before each
        // call, tells them apart after the loop.
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (entry == nullptr) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // A partial set would make names look absent, so it is dropped: with mostNames 2, a third
        // entry ends the read.
        if (present_.size() >= mostNames) {
            present_.clear();
            return Status::failure(RC_REFUSED, TOO_MANY_NAMES);
        }
        present_.insert(folded(entry->d_name));
    }
    if (errno != 0) {
        const int error = errno;
        present_.clear();
        return systemFailure(error);
    }
    known_ = true;
    return Status::success();
}

OutputFolderNames::Seen OutputFolderNames::find(std::string_view name) const {
    if (!known_ || !foldable(name)) return Seen::present;
    const std::string key = folded(name);
    // With "ABC.txt" in the folder, "abc.TXT" folds to the same key and is present, even if also
    // noted.
    if (present_.count(key) != 0) return Seen::present;
    return noted_.count(key) != 0 ? Seen::noted : Seen::absent;
}

void OutputFolderNames::note(std::string_view name) {
    if (known_ && foldable(name)) noted_.insert(folded(name));
}

}  // namespace opl
