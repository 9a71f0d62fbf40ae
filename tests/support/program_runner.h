#pragma once
// Runs the built opl program as a user would and captures what it prints.
#include <string>
#include <utility>
#include <vector>

namespace opl::fixture {

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    int signal = 0;   // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
};

// Where standard input comes from: a file holding `input`, a pipe fed with it, or /dev/null.
enum class InputSource { file, pipe, devNull };

struct RunSettings {
    std::string input;                                       // standard input
    InputSource inputSource = InputSource::file;
    std::vector<std::pair<std::string, std::string>> env;    // set for the child
    std::vector<std::string> unsetEnv = {"CODEPAGE_ASCII", "CODEPAGE_EBCDIC"};
    std::string workingDirectory;                            // empty: unchanged
    std::string program;                                     // the file run; empty: the built opl
    std::string argumentZero;                                // the name it is started by; empty: `program`
    bool mergeOutput = false;  // standard error goes to the same file as standard output, into `out`
    std::string outputFile;    // standard output goes to this file (such as /dev/full), not into `out`
    long outputSizeLimit = -1; // bytes the child may write to a file (RLIMIT_FSIZE, SIGXFSZ ignored)
};

RunResult runOpl(const std::vector<std::string>& args, const RunSettings& settings = {});
// The binder obr, run the same way.
RunResult runObr(const std::vector<std::string>& args, RunSettings settings = {});

// A fresh directory under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFileText(const std::string& path);
bool fileExists(const std::string& path);
// Names of the entries in a directory, sorted.
std::vector<std::string> listDirectory(const std::string& path);

// Path of a file under ../shared/samples, or empty when the folder is absent.
std::string samplePath(const std::string& name);

}  // namespace opl::fixture
