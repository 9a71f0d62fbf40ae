#pragma once
// The blocks of replaced files freed by threads of their own. Freeing a file's blocks can
// wait for the device (ext4 mounted with online discard waits for each discard: 150 us to
// over 1 ms a file on this project's build machine, depending on its load), which made
// replacing thousands of member files 3 to 27 times slower than creating them. An old file
// loses its name at once and is held open by a descriptor; its last close, which frees the
// blocks, runs beside the writing instead, whatever OPL_THREADS says of the writer pool. A
// process that cannot start a thread closes each descriptor at once.
namespace opl {

// Closes `fd` later. Blocks while many closes are waiting, so the queue stays small.
void closeInBackground(int fd);
// Returns when every descriptor handed over has been closed; also run at exit.
void finishBackgroundRemovals();
// For tests: while held, the workers take nothing, so that closes stay waiting (the end of
// the program still finishes them).
void holdBackgroundRemovals(bool hold);

}  // namespace opl
