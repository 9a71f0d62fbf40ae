#pragma once
// Files and a folder of the program's own removed when SIGINT, SIGTERM or SIGHUP end the
// program, so that an interrupted run leaves nothing behind: the binder work files and
// their private directory in the temporary directory, and in the output folder the
// temporary file of a replacement still being written and the old files waiting for
// their removal.
//
// The handler may only do what is safe in a signal handler: it passes the signal on to a
// binder still running and waits for it (signal_forwarding.h), calls unlink on paths
// copied beforehand into static storage and empties and removes the binder's private
// directory (folder_removal.h), then lets the signal end the program with
// its default action, so that the caller sees the program killed by that signal. A signal
// that was ignored when the program started (nohup, a background job) stays ignored.
//
// The table is process-wide on purpose: a signal handler reaches only static storage, so
// the paths are copied into fixed slots here rather than handed down like other state.
#include <signal.h>

#include <string>

namespace opl {

// Arms the removal of two files and then of `directory` by a signal, the fatal stop
// (removeKeptFilesNow) and the exit. False when a path is too long to keep (nothing is
// armed then). Arming again replaces the paths.
bool armRemovalOnSignal(const std::string& firstFile, const std::string& secondFile, const std::string& directory);

// The paths armed with `directory` are no longer removed (the program removed them
// itself); other armed paths stay.
void disarmRemovalOnSignal(const std::string& directory);

// Keeps `path` to be removed by a signal until release; any thread may call it. Answers
// the slot to release, or NO_SLOT when the path is too long or every slot is taken (the
// file is then not removed by a signal).
constexpr int NO_SLOT = -1;
int keepForRemovalOnSignal(const std::string& path);
// The file was removed (or renamed away) by the program itself. Releasing after the
// unlink, not before, leaves no moment in which a signal would miss it; the name may be
// unlinked twice then, which is harmless for names made with O_EXCL from a random part.
void releaseRemovalOnSignal(int slot);

// Around the making of a name that a signal must remove (a temporary file's): begin keeps
// `path` as keepForRemovalOnSignal() does and, until end, holds back a signal handler that
// runs on another thread meanwhile, so that the name made in between is removed too and
// none appears after the handler's look. False when a signal is ending the program: the
// name must not be made then (nothing is kept).
[[nodiscard]] bool beginKeptName(const std::string& path, int& slot);
void endKeptName();

// Removes every file kept by keepForRemovalOnSignal() and the armed files and directory
// now, for a program that ends at once on a fatal condition (exhausted memory): as a
// signal would have. Nothing is allocated; a file removed here is never released to the
// program again.
void removeKeptFilesNow();

// For a child between fork and exec: the signals caught here get their default action
// again, so that a signal to the child cannot remove its parent's files.
void resetSignalsForChild();

// SIGINT, SIGTERM and SIGHUP held back on the calling thread while it lives, around a
// fork: until the child has reset them, the parent's handler must not run in it (it would
// remove the parent's files). release() lets them in again; a child calls it after
// resetSignalsForChild(), before exec, which would keep them held back.
class RemovalSignalsHeld {
public:
    RemovalSignalsHeld();
    RemovalSignalsHeld(const RemovalSignalsHeld&) = delete;
    RemovalSignalsHeld& operator=(const RemovalSignalsHeld&) = delete;
    ~RemovalSignalsHeld() { release(); }
    void release();

private:
    sigset_t before_;
    bool held_ = false;
};

}  // namespace opl
