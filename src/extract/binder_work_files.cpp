#include "extract/binder_work_files.h"

#include <cstdlib>
#include <stdio.h>
#include <string>

#include "common/engine_context.h"
#include "common/signal_removal.h"

namespace opl {

namespace {

std::string temporaryDirectory() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string dir = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : P_tmpdir;
    if (dir.back() != '/') dir += '/';
    return dir;
}

void removeAtExit() { removeBinderWorkDirectory(); }

}  // namespace

Status prepareBinderWorkFiles() {
    EngineContext& ctx = engineContext();
    if (ctx.binderWorkDirectory.empty()) {
        std::string pattern = temporaryDirectory() + "oplXXXXXX";
        // mkdtemp makes it with mode 0700.
        if (mkdtemp(pattern.data()) == nullptr)
            return Status::failure(RC_REFUSED, "Creation of binder work file #1 failed.");
        static const bool registered = std::atexit(removeAtExit) == 0;
        (void)registered;
        ctx.binderWorkDirectory = pattern;
        ctx.binderInputName = pattern + "/deck";
        ctx.binderOutputName = pattern + "/parameters";
        // An interrupted relink removes them too (a path too long for that is still used).
        (void)armRemovalOnSignal(ctx.binderInputName, ctx.binderOutputName, ctx.binderWorkDirectory);
    }
    return Status::success();
}

}  // namespace opl
