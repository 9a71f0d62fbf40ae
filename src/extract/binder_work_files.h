#pragma once

namespace opl {

// Makes sure the process has names for the two binder work files (kept in the engine
// context for the rest of the run). Returns 0 when both exist, else the number (1 or 2)
// of the one that could not be named.
int prepareBinderWorkFiles();

}  // namespace opl
