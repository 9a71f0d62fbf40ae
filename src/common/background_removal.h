#pragma once
// Old files removed on a thread of their own. Freeing a file's blocks can wait for the
// device (ext4 mounted with online discard waits for each discard, some 150 us per file
// here), which made replacing thousands of member files several times slower than
// creating them; the removal runs beside the writing instead. OPL_THREADS=1 removes each
// file at once, on the calling thread.
#include <string>

namespace opl {

// Removes the file (never a folder, never through a link) later. Blocks while many
// removals are waiting, so the queue stays small.
void removeInBackground(std::string path);
// Returns when every file handed over has been removed (or its removal failed); also
// run at exit.
void finishBackgroundRemovals();
// For a stop that ends the process at once: removes on the calling thread what is still
// waiting, so that no old file stays behind under a temporary name.
void removeWaitingFilesNow();

}  // namespace opl
