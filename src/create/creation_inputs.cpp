/*
 * Turns the paths of a creation request into a list of input files, with member names where a PDS
 * results. collectCreationInputs first gathers regular files from the paths or from the one
 * folder, then either takes a lone file as sequential or passes each file through addMember, which
 * derives, checks and records its member name. The device and inode pairs gathered on the way let
 * a caller recognise an input under another path.
 */
#include "create/creation_inputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace opl {

namespace {

Failure refused(std::string message) {
    return Failure{RC_REFUSED, std::move(message)};
}

bool national(char c) {
    return c == '@' || c == '#' || c == '$';
}

// Trailing slashes are dropped first, so "src/jcl//" gives "jcl" and not an empty name.
std::string lastPart(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// `seen` maps each member name to the path that gave it first, so that a clash can name both
// files.
Status addMember(CreationInputs& in, std::map<std::string, std::string>& seen, const std::string& path,
                 const struct stat& st) {
    InputFile f;
    f.path = path;
    f.memberName = memberNameOf(lastPart(path));
    f.device = st.st_dev;
    f.inode = st.st_ino;
    if (!isMemberName(f.memberName))
        return refused(path + ": member name \"" + f.memberName +
                       "\" is not 1 to 8 of A-Z, 0-9, @, # and $ beginning with a letter or @, # or $");
    // emplace leaves an existing entry untouched: after "a.txt", "A.jcl" gives A again and
    // at->second is still "a.txt".
    const auto [at, fresh] = seen.emplace(f.memberName, path);
    if (!fresh) return refused(at->second + " and " + path + " both give member name " + f.memberName);
    in.identities.emplace_back(st.st_dev, st.st_ino);
    in.files.push_back(std::move(f));
    return Status::success();
}

}  // namespace

bool isMemberName(const std::string& n) {
    if (n.empty() || n.size() > 8 || (n[0] >= '0' && n[0] <= '9')) return false;
    return std::all_of(n.begin(), n.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || national(c); });
}

// Takes one qualifier per turn. "A..B" and "A.B." are refused, because the text between or after
// the dots is an empty qualifier.
bool isDataSetName(const std::string& name) {
    if (name.empty() || name.size() > 44) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        const std::string q = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (q.empty() || q.size() > 8 || (q[0] >= '0' && q[0] <= '9') || q[0] == '-') return false;
        if (!std::all_of(q.begin(), q.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || national(c) || c == '-';
            }))
            return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

// A name such as ".profile" gives an empty string, which isMemberName refuses; "report.v1.txt"
// gives REPORT.
std::string memberNameOf(const std::string& fileName) {
    std::string name = fileName.substr(0, fileName.find('.'));
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

Result<CreationInputs> collectCreationInputs(const std::vector<std::string>& paths,
                                             const std::function<void(const std::string&)>& note) {
    if (paths.empty()) return refused("No file or folder to transmit");
    CreationInputs in;
    std::map<std::string, std::string> seen;
    std::vector<std::pair<std::string, struct stat>> files;
    for (const std::string& p : paths) {
        struct stat st {};
        // stat follows links, so a link named directly is read as its target; links inside a
        // folder are skipped by the lstat below.
        if (::stat(p.c_str(), &st) != 0) return refused(p + ": " + std::strerror(errno));
        if (S_ISDIR(st.st_mode)) {
            if (paths.size() != 1) return refused(p + " is a folder: a folder is transmitted alone, as a PDS");
            in.partitioned = true;
            in.baseName = lastPart(p);
            // The folder itself counts as an input too, besides its files.
            in.identities.emplace_back(st.st_dev, st.st_ino);
            DIR* dir = ::opendir(p.c_str());
            if (dir == nullptr) return refused(p + ": " + std::strerror(errno));
            std::vector<std::string> names;
            while (const dirent* d = ::readdir(dir)) {
                // Copied at once, since a later readdir may overwrite the entry.
                const std::string name = d->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            ::closedir(dir);
            // readdir gives no fixed order; sorting makes the notes, and the file named first in a
            // clash, the same on each run.
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                const std::string path = joined(p, name);
                struct stat entry {};
                if (::lstat(path.c_str(), &entry) != 0) return refused(path + ": " + std::strerror(errno));
                if (S_ISLNK(entry.st_mode)) {
                    note("Note: " + path + " is a link, skipped");
                    continue;
                }
                if (!S_ISREG(entry.st_mode)) {
                    note("Note: " + path + " is not a regular file, skipped");
                    continue;
                }
                files.emplace_back(path, entry);
            }
            if (files.empty()) return refused(p + " holds no files: a PDS needs at least one member");
        } else if (S_ISREG(st.st_mode)) {
            files.emplace_back(p, st);
        } else {
            return refused(p + " is not a regular file or a folder");
        }
    }
    // A lone file needs no valid member name, so none is derived. A folder with one file does not
    // come here, as it has already set partitioned.
    if (!in.partitioned && files.size() == 1) {
        InputFile f;
        f.path = files.front().first;
        f.device = files.front().second.st_dev;
        f.inode = files.front().second.st_ino;
        in.baseName = lastPart(f.path);
        in.identities.emplace_back(f.device, f.inode);
        in.files.push_back(std::move(f));
        return in;
    }
    in.partitioned = true;
    for (const auto& [path, st] : files)
        if (Status s = addMember(in, seen, path, st); s.failed()) return s.failureValue();
    // The order of the paths is not enough: "C.txt" sorts before "b.txt", but member B must come
    // before C.
    std::sort(in.files.begin(), in.files.end(),
              [](const InputFile& a, const InputFile& b) { return a.memberName < b.memberName; });
    return in;
}

}  // namespace opl
