#include "extract/binder_work_files.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "common/engine_context.h"

namespace opl {

namespace {

// A fresh temporary name. mkstemp picks it without the race of a guessed name; the
// empty file is removed at once because the relink creates and removes its work
// files itself.
bool temporaryName(std::string& name) {
    std::string path = std::string(P_tmpdir) + "/oplXXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return false;
    close(fd);
    std::remove(path.c_str());
    name = path;
    return true;
}

}  // namespace

int prepareBinderWorkFiles() {
    EngineContext& ctx = engineContext();
    if (ctx.binderInputName.empty() && !temporaryName(ctx.binderInputName)) return 1;
    if (ctx.binderOutputName.empty() && !temporaryName(ctx.binderOutputName)) return 2;
    return 0;
}

}  // namespace opl
