#include "process/binder_call.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/program_path.h"
#include "common/signal_forwarding.h"
#include "common/signal_removal.h"
#include "common/standard_streams.h"
#include "common/string_format.h"
#include "io/file_handle.h"
#include "io/io_trace.h"

namespace opl {

namespace {

// Return codes up to 4 are warnings: the module was made. Up to 20 the binder refused
// the member; anything higher is not a binder return code.
constexpr int HIGHEST_SUCCESS = 4;
constexpr int HIGHEST_FAILURE = 20;

Failure refuse(std::string message) { return Failure{RC_REFUSED, std::move(message)}; }

Failure abnormalEnd(const std::string& binderPath, int statusWord) {
    return refuse(formatText("%s: exit status %.8X", binderPath.c_str(), static_cast<unsigned>(statusWord)));
}

Status writeParameterFile(const BinderCall& call) {
    FileHandle file;
    file.path = call.parameterFile;
    file.openMode = MODE_WRITE;
    file.traceLevel = call.traceLevel;
    if (Status opened = fileOpen(file); opened.failed())
        return refuse(formatText("Open of binder work file \"%s\" failed: %s", file.path.c_str(), opened.message().c_str()));
    // A full disk may only show when the buffered text reaches the file at the close.
    Status written = fileWriteString(file, binderParameterText(call));
    if (written.ok()) written = fileClose(file, false);
    if (written.failed()) {
        (void)fileClose(file, false);
        return refuse(formatText("Write to binder work file \"%s\" failed: %s", file.path.c_str(), written.message().c_str()));
    }
    return Status::success();
}

// The child: becomes the binder, or tells the parent through `report` why it could not.
[[noreturn]] void becomeBinder(const std::string& binderPath, const std::string& argument, int report) {
    char* argv[] = {const_cast<char*>(binderPath.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    execvp(binderPath.c_str(), argv);
    const int error = errno;
    ssize_t written;
    do written = write(report, &error, sizeof error);
    while (written < 0 && errno == EINTR);
    printError("execvp(%s) failed: %s\n", binderPath.c_str(), std::strerror(error));
    _exit(error);
}

// Waits until `child` has ended and reaps it; the value is its status word. It is waited
// for without being reaped first: until the forwarding of signals has stopped, its number
// must stay its own.
Result<int> waitForEnd(pid_t child) {
    siginfo_t info {};
    int waited;
    do waited = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    while (waited != 0 && errno == EINTR);
    RemovalSignalsHeld held;
    stopForwardingSignals();
    int status = 0;
    pid_t ended;
    do ended = waitpid(child, &status, 0);
    while (ended < 0 && errno == EINTR);
    if (ended != child) return refuse(formatText("wait() failed: %s", std::strerror(errno)));
    return status;
}

}  // namespace

std::string binderParameterText(const BinderCall& call) {
    std::string text;
    if (call.listingTarget)
        text += formatText("-asa -sysprint%s %s\n", call.sharedListing ? "+" : "", call.listingTarget->c_str());
    text += formatText("-parm %s -syslmod %s\n", call.binderParameters.c_str(), call.pattern.c_str());
    text += call.deckFile + "\n";
    return text;
}

Result<BinderVerdict> runBinder(const BinderCall& call) {
    if (Status written = writeParameterFile(call); written.failed()) return written.failureValue();

    const std::string& binderPath = call.binderPath;
    const std::string argument = "-@" + call.parameterFile;
    if (call.traceLevel >= TRACE_OPENS) printReport("exec: %s %s\n", binderPath.c_str(), argument.c_str());

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return refuse(formatText("pipe() failed: %s", std::strerror(errno)));
    // Nothing buffered may be written twice, once by each process.
    flushStandardOutput();
    std::fflush(nullptr);
    RemovalSignalsHeld held;
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        held.release();
        close(report[0]);
        close(report[1]);
        return refuse(formatText("fork() failed: %s", std::strerror(error)));
    }
    if (child == 0) {
        // A group of its own, so that a signal to the program reaches the binder and what
        // it starts, and nothing else. Out of the terminal's foreground group, its writes
        // to the terminal would stop it under "stty tostop" unless SIGTTOU is ignored.
        (void)setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);
        resetSignalsForChild();
        held.release();
        close(report[0]);
        becomeBinder(binderPath, argument, report[1]);
    }
    // Made here too, so that the group exists whichever process gets there first.
    (void)setpgid(child, child);
    forwardSignalsTo(child);
    // A signal that came meanwhile is taken now, by the handler that passes it on to the
    // binder, waits for it and removes the files.
    held.release();
    close(report[1]);

    // The pipe closes without a word when the binder's image replaces the child.
    int execError = 0;
    ssize_t got;
    do got = read(report[0], &execError, sizeof execError);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    const bool started = got != static_cast<ssize_t>(sizeof execError);

    const Result<int> ended = waitForEnd(child);
    if (ended.failed()) return ended.failureValue();
    const int status = ended.value();

    if (!started || !WIFEXITED(status)) return abnormalEnd(binderPath, status);
    const int returnCode = WEXITSTATUS(status);
    if (returnCode <= HIGHEST_SUCCESS)
        return BinderVerdict{BinderOutcome::relinked,
                             formatText("%s relinked, binder return code = %d", call.targetPath.c_str(), returnCode)};
    if (returnCode <= HIGHEST_FAILURE)
        return BinderVerdict{BinderOutcome::failed, formatText("relink failed, binder return code = %d", returnCode)};
    return abnormalEnd(binderPath, status);
}

}  // namespace opl
