#pragma once
#include "common/result.h"

namespace opl {

// Makes sure the process has its two binder work files named (kept in the engine
// context for the rest of the run): on first use a private directory (mode 0700) is made
// in the temporary directory ($TMPDIR, else the system's), and the two work files get
// fixed names inside it. Only the program can reach them, so no other user can guess a
// name and plant a file or link there. The directory goes when the program ends, also
// when SIGINT, SIGTERM or SIGHUP end it.
// Fails with "Creation of binder work file #1 failed." when the directory cannot be made.
[[nodiscard]] Status prepareBinderWorkFiles();

}  // namespace opl
