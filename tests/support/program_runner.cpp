/*
 * Runs a program in a forked child and returns its exit status, ending signal and captured output.
 * The input is written before the fork; the child then redirects its streams, applies limits,
 * environment and folder, and calls execv. The parent waits for it to end before reading the
 * capture files, which live in a TempDir that goes away on return. A setup step that fails in the
 * child shows up as status 127.
 */
#include "program_runner.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace opl::fixture {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "opl-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the real name is in `pattern` only after this call.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal in `ec` instead of throwing out of the
    // destructor.
    fs::remove_all(path_, ec);
}

std::string readFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened yields an empty string, which runOpl relies on when a capture
    // file was never made.
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string samplePath(const std::string& name) {
    const std::string path = std::string(OPL_SHARED_DIR) + "/samples/" + name;
    return fs::exists(path) ? path : std::string();
}

RunResult runOpl(const std::vector<std::string>& args, const RunSettings& settings) {
    TempDir io;
    const std::string in = io.file("in"), out = io.file("out"), err = io.file("err");
    {
        // The inner scope closes the stream, so the input is flushed to disk before the child
        // opens it.
        std::ofstream f(in, std::ios::binary);
        f << settings.input;
    }
    int pipeEnds[2] = {-1, -1};
    if (settings.inputSource == InputSource::pipe) {
        // The whole input goes into the pipe before the child starts; it must fit the pipe's buffer.
        if (settings.input.size() > 4096 || pipe(pipeEnds) != 0 ||
            write(pipeEnds[1], settings.input.data(), settings.input.size()) !=
                static_cast<ssize_t>(settings.input.size()))
            std::abort();
        // Closed before the fork: a write end left open in either process would keep the child
        // from seeing end of file.
        close(pipeEnds[1]);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        bool ready = false;
        switch (settings.inputSource) {
            case InputSource::file: ready = freopen(in.c_str(), "rb", stdin) != nullptr; break;
            case InputSource::devNull: ready = freopen("/dev/null", "rb", stdin) != nullptr; break;
            case InputSource::pipe: ready = dup2(pipeEnds[0], STDIN_FILENO) == STDIN_FILENO; break;
        }
        const std::string& output = settings.outputFile.empty() ? out : settings.outputFile;
        if (!ready || !freopen(output.c_str(), "wb", stdout)) _exit(127);
        if (settings.outputSizeLimit >= 0) {
            // A write beyond the limit then fails with EFBIG, as on a full disk, instead of ending the child.
            const struct rlimit limit {static_cast<rlim_t>(settings.outputSizeLimit), static_cast<rlim_t>(settings.outputSizeLimit)};
            // Both the limit and the ignored signal survive execv, so they hold for the program
            // itself.
            if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        // Merging comes after standard output is redirected, so both streams share one open file
        // and its offset.
        if (settings.mergeOutput ? dup2(STDOUT_FILENO, STDERR_FILENO) != STDERR_FILENO
                                 : !freopen(err.c_str(), "wb", stderr))
            _exit(127);
        // Unsetting comes first, so a name in both lists ends up set.
        for (const auto& name : settings.unsetEnv) unsetenv(name.c_str());
        for (const auto& [name, value] : settings.env) setenv(name.c_str(), value.c_str(), 1);
        // The redirections are already done, so a relative outputFile is resolved against the
        // caller's folder, but a relative program path against the new one.
        if (!settings.workingDirectory.empty() && chdir(settings.workingDirectory.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        std::string program = settings.program.empty() ? std::string(OPL_PROGRAM) : settings.program;
        std::string name = settings.argumentZero.empty() ? program : settings.argumentZero;
        argv.push_back(name.data());
        // execv takes non-const pointers; argv points into `name` and `copies`, which must stay
        // alive and unresized until the call.
        std::vector<std::string> copies(args);
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pipeEnds[0] >= 0) close(pipeEnds[0]);
    RunResult result;
    int status = 0;
    waitpid(pid, &status, 0);
    // Exit code 3 gives status 3 and signal 0; death by SIGKILL gives status -1 and signal 9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = readFileText(out);
    result.err = readFileText(err);
    return result;
}

RunResult runObr(const std::vector<std::string>& args, RunSettings settings) {
    settings.program = OBR_PROGRAM;
    return runOpl(args, settings);
}

}  // namespace opl::fixture
