#pragma once
// A child process that a terminating signal to the program is passed on to: relink runs
// the binder in a process group of its own, and when SIGINT, SIGTERM or SIGHUP end the
// program meanwhile, the signal goes to that group and the program waits for the binder
// before it removes the binder's work files and ends, so that no binder runs on as an
// orphan on files that are gone.
#include <sys/types.h>

namespace opl {

// `child` leads its own process group, which gets the signals from now on.
void forwardSignalsTo(pid_t child);
// The child has ended: nothing is forwarded any more. Called before the child is reaped,
// so that its number, free again then, is never signalled.
void stopForwardingSignals();

// For the signal handler (async-signal-safe): passes `signal` on to the recorded group,
// lets it go on if it was stopped, and waits until the child has ended. Nothing happens
// when no child is recorded.
void forwardSignalAndWait(int signal);

}  // namespace opl
