#pragma once
// Old files removed by threads of their own, or first kept for a while to serve again. Freeing a file's blocks can wait for the
// device (ext4 mounted with online discard waits for each discard: 150 us to over 1 ms a
// file on this project's build machine, depending on its load), which made replacing
// thousands of member files 3 to 27 times slower than creating them; the removal runs
// beside the writing instead, whatever OPL_THREADS says of the writer pool. A process
// that cannot start a thread removes each file at once.
#include <string>

namespace opl {

// Removes the file (never a folder, never through a link) later. Blocks while many
// removals are waiting, so the queue stays small. `signalSlot` (from
// keepForRemovalOnSignal, or NO_SLOT) is released once the file is removed, so that a
// signal ending the program meanwhile removes the file instead.
void removeInBackground(std::string path, int signalSlot);
// An old file that may serve again as the temporary file of a later replacement in the
// same folder: its blocks are then written over instead of freed (each free would wait for
// a discard) and a new file's allocated. Kept for a while (up to a few dozen), else removed
// in the background; the slot as for removeInBackground.
void offerForReuse(std::string path, int signalSlot);
// Takes an old file offered for reuse in `folder` (as the folder part of its path, "" for
// the current one). False when there is none; the file is then the caller's, to reuse or
// to hand to removeInBackground.
bool takeForReuse(const std::string& folder, std::string& path, int& signalSlot);
// Returns when every file handed over has been removed (or its removal failed), those kept
// for reuse too; also run at exit.
void finishBackgroundRemovals();
// For a stop that ends the process at once: removes on the calling thread what is still
// waiting, so that no old file stays behind under a temporary name.
void removeWaitingFilesNow();
// For tests: while held, the workers take no file, so that removals stay waiting (the end
// of the program still finishes them).
void holdBackgroundRemovals(bool hold);

}  // namespace opl
