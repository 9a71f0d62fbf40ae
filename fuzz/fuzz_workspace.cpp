/*
 * Gives the fuzz targets one private folder tree per process, writes each input into it, opens it,
 * and tells afterwards what a run left there. A run starts in openInput, which sets up the
 * process, writes the input and opens it; the caller then extracts into the output folder, lists
 * or empties that folder and asks for stray entries around it. The single Workspace object holds
 * the paths, fixed at construction, and the folder stamps of the last walk. Failed removals are
 * passed over in silence, while a workspace that cannot be made ends in finding, which aborts.
 */
#include "fuzz_workspace.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

// Present in sanitizer builds only.
extern "C" void __sanitizer_report_error_summary(const char* summary) __attribute__((weak));

namespace opl::fuzz {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CARD = 80;

// In memory where the system offers it: the extract target writes many small files.
std::string makeRoot() {
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    for (const fs::path& base : {fs::path("/dev/shm"), temporary}) {
        // mkdtemp replaces the X characters in place, so the string must be writable and holds the
        // real name afterwards.
        std::string pattern = (base / "opl-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) return pattern;
    }
    finding("cannot make the work folder");
}

// Runs at a normal exit. abort, with which finding ends, calls no exit handlers, so the folder
// then stays.
void removeRoot() {
    std::error_code ec;
    fs::remove_all(Workspace::instance().root(), ec);
}

}  // namespace

Workspace& Workspace::instance() {
    // Never destroyed: the exit handler still needs the root.
    static Workspace* workspace = new Workspace;
    return *workspace;
}

Workspace::Workspace() : root_(makeRoot()) {
    input_ = root_ + "/input.xmi";
    output_ = root_ + "/a/b/out";
    std::error_code ec;
    // Makes a, a/b and a/b/out. A path that climbs up to three levels out of the output folder
    // still lands under the root, where strayEntries finds it.
    fs::create_directories(output_, ec);
    if (ec) finding("cannot make the output folder", output_);
    std::atexit(removeRoot);
    struct statfs fs {};
    // A failed statfs leaves the flag false, and strayEntriesIfChanged then walks on every call.
    memoryFileSystem_ = statfs(root_.c_str(), &fs) == 0 && fs.f_type == 0x01021994;  // TMPFS_MAGIC
}

bool Workspace::writeInput(const std::uint8_t* data, std::size_t size) const {
    std::FILE* f = std::fopen(input_.c_str(), "wb");
    if (f == nullptr) return false;
    // fwrite returns 0 for an item of no bytes, so an empty input must not be judged by it.
    bool ok = size == 0 || std::fwrite(data, size, 1, f) == 1;
    static const std::uint8_t blanks[CARD] = {
        0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40,
        0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40,
        0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40,
        0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40,
        0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40};
    // An input of 200 bytes leaves a rest of 40 and gets 40 blanks; one of 160 or of none gets no
    // padding.
    if (const std::size_t rest = size % CARD; rest != 0) ok = ok && std::fwrite(blanks, CARD - rest, 1, f) == 1;
    // fclose comes first so that the file is closed even after a failed write; it also reports
    // errors of the last buffered bytes.
    return std::fclose(f) == 0 && ok;
}

void Workspace::clearOutput() const {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(output_, ec)) {
        std::error_code ignored;
        fs::remove_all(e.path(), ignored);
    }
}

std::vector<std::string> Workspace::strayEntries() const {
    const fs::path a = fs::path(root_) / "a";
    const fs::path b = a / "b";
    const fs::path out(output_);
    std::vector<std::string> stray;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        std::error_code typeError;
        // is_directory follows links, so a link to a folder must be ruled out separately or it
        // could pass as a folder.
        const bool directory = it->is_directory(typeError) && !it->is_symlink(typeError);
        if (p == input_) continue;
        if (directory && (p == a || p == b || p == out)) continue;
        if (p.parent_path() == out && it->is_regular_file(typeError) && !it->is_symlink(typeError)) continue;
        stray.push_back(p.string());
    }
    // A walk that broke off counts as a stray entry, so it cannot pass for a tree without any.
    if (ec) stray.push_back("cannot walk " + root_ + ": " + ec.message());
    return stray;
}

std::vector<std::string> Workspace::takeOutputFiles() const {
    std::vector<std::string> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(output_, ec)) {
        files.push_back(e.path().string());
        std::error_code ignored;
        // unlink is enough for files and links; it fails on a folder, which remove_all then takes
        // with its contents.
        if (unlink(e.path().c_str()) != 0) fs::remove_all(e.path(), ignored);
    }
    return files;
}

std::vector<std::string> Workspace::strayEntriesIfChanged() const {
    std::vector<std::uint64_t> now;
    for (const std::string& folder : {root_, root_ + "/a", root_ + "/a/b"}) {
        struct stat st {};
        if (lstat(folder.c_str(), &st) != 0) {
            now.clear();
            break;
        }
        now.insert(now.end(), {static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_nlink),
                               static_cast<std::uint64_t>(st.st_ino),
                               static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                                   static_cast<std::uint64_t>(st.st_mtim.tv_nsec)});
    }
    if (memoryFileSystem_ && !now.empty() && now == stamps_) return {};
    std::vector<std::string> stray = strayEntries();
    // The stamps were taken before the walk, so a later change still shows. After a find they are
    // dropped, and the next call walks again.
    stamps_ = stray.empty() ? now : std::vector<std::uint64_t>{};
    return stray;
}

std::vector<std::string> Workspace::outputFiles() const {
    std::vector<std::string> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(output_, ec)) files.push_back(e.path().string());
    return files;
}

void setUpProcess() {
    static bool done = false;
    if (done) return;
    done = true;
    // Text still buffered must go out before the descriptor changes, or it would end in /dev/null.
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    // The default action of this signal ends the process; ignored, it lets the write return an
    // error.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // A hard limit already at or below the maximum is left alone, since the soft limit may not
    // exceed it.
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > MAX_FILE_SIZE)) {
        limit.rlim_cur = MAX_FILE_SIZE;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
}

void finding(const char* rule, const std::string& detail) {
    const std::string text = std::string("FUZZ FINDING: ") + rule + (detail.empty() ? "" : ": ") + detail;
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // libFuzzer with -close_fd_mask=2 keeps only the sanitizers' report channel.
    if (__sanitizer_report_error_summary != nullptr) __sanitizer_report_error_summary(text.c_str());
    std::abort();
}

std::unique_ptr<XmitFile> openInput(const std::uint8_t* data, std::size_t size) {
    setUpProcess();
    const Workspace& workspace = Workspace::instance();
    if (!workspace.writeInput(data, size)) finding("cannot write the input file", workspace.inputPath());
    Result<std::unique_ptr<XmitFile>> opened = XmitFile::open(workspace.inputPath());
    if (opened.failed()) return nullptr;
    if (opened.value() == nullptr) finding("XmitFile::open gave no file and no failure");
    return std::move(opened).value();
}

}  // namespace opl::fuzz
