#pragma once
// Files and a folder of the program's own (the binder work files and their private
// directory) removed when SIGINT, SIGTERM or SIGHUP end the program, so that an
// interrupted run leaves nothing behind in the temporary directory.
//
// The handler may only do what is safe in a signal handler: it calls unlink and rmdir on
// paths copied beforehand into static storage, then lets the signal end the program with
// its default action, so that the caller sees the program killed by that signal. A signal
// that was ignored when the program started (nohup, a background job) stays ignored.
#include <string>

namespace opl {

// Arms the removal of two files and then of `directory`. False when a path is too long
// to keep (nothing is armed then). Arming again replaces the paths.
bool armRemovalOnSignal(const std::string& firstFile, const std::string& secondFile, const std::string& directory);

// The paths are no longer removed by a signal (the program removed them itself).
void disarmRemovalOnSignal();

// For a child between fork and exec: the signals caught here get their default action
// again, so that a signal to the child cannot remove its parent's files.
void resetSignalsForChild();

}  // namespace opl
