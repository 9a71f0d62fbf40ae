#pragma once

namespace opl {

// Removes the folder at `path` with everything in it, also what another program left
// there (files, links, folders up to a few levels deep). Links are removed, never
// followed: nothing outside the folder is touched, and a link at `path` itself is left
// alone. Async-signal-safe (no allocation, no directory streams), so that the signal
// handler can use it as well as the normal way out.
void removeFolderWithContents(const char* path);

}  // namespace opl
