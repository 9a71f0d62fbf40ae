#pragma once
// What every fuzz target shares: a private folder for the input file and the output
// tree, quiet standard output, and the way a broken rule is reported.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xmit/xmit_file.h"

namespace opl::fuzz {

// The folder of this process, made on first use and removed at exit:
//   <root>/input.xmi     the input of the current run
//   <root>/a/b/out/      the only place an extract may write to
class Workspace {
public:
    static Workspace& instance();

    const std::string& root() const { return root_; }
    const std::string& inputPath() const { return input_; }
    const std::string& outputDirectory() const { return output_; }

    // Writes the input, with the last card padded with X'40' as real files are, so that
    // inputs of any length reach the reader. Returns false when it cannot be written.
    bool writeInput(const std::uint8_t* data, std::size_t size) const;
    // An empty output directory.
    void clearOutput() const;
    // Entries under the root that no run may leave: anything but the input file, the
    // folders a, a/b, a/b/out and plain files directly in out.
    std::vector<std::string> strayEntries() const;
    // Plain files in the output directory, as full paths.
    std::vector<std::string> outputFiles() const;
    // The entries of the output directory, as full paths, removed as they are listed:
    // outputFiles and clearOutput in one pass over the folder.
    std::vector<std::string> takeOutputFiles() const;
    // strayEntries, but only walked when the folders around the output folder changed
    // since the last call: on a memory file system a directory's size counts its
    // entries, so an entry added or removed anywhere above the output folder shows.
    // Elsewhere every call walks.
    std::vector<std::string> strayEntriesIfChanged() const;

    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

private:
    Workspace();
    std::string root_;
    std::string input_;
    std::string output_;
    bool memoryFileSystem_ = false;
    mutable std::vector<std::uint64_t> stamps_;  // of the root, a and a/b at the last walk
};

// Once per process: standard output goes to /dev/null, so that reports cost nothing,
// and no file may grow beyond MAX_FILE_SIZE; a write past it fails (EFBIG) instead of
// filling the disk. A small input can ask for much output: a fixed-length extract pads
// every record to the LRECL the file declares, up to 16 MB.
inline constexpr unsigned long MAX_FILE_SIZE = 4ul << 20;
void setUpProcess();

// The start of every run: the process set-up, then the input written to the
// workspace and opened as a transmitted file, as the program opens one. Null when the
// open fails, as it does for most inputs.
std::unique_ptr<XmitFile> openInput(const std::uint8_t* data, std::size_t size);

// A broken rule: says which on standard error and aborts, so that the fuzzer keeps
// the input and the replay test fails.
[[noreturn]] void finding(const char* rule, const std::string& detail = {});

}  // namespace opl::fuzz
