#include "common/engine_context.h"

#include <unistd.h>

#include "common/folder_removal.h"
#include "common/signal_removal.h"

namespace opl {

EngineContext& engineContext() {
    static EngineContext context;
    return context;
}

void removeBinderWorkDirectory() {
    EngineContext& ctx = engineContext();
    if (ctx.binderWorkDirectory.empty()) return;
    // Nothing that allocates: this also runs on the way out of a fatal stop. What a binder
    // left in the directory goes with it.
    unlink(ctx.binderInputName.c_str());
    unlink(ctx.binderOutputName.c_str());
    removeFolderWithContents(ctx.binderWorkDirectory.c_str());
    // Disarmed only now: a signal until here removes them as well (again does no harm).
    disarmRemovalOnSignal();
    ctx.binderWorkDirectory.clear();
    ctx.binderInputName.clear();
    ctx.binderOutputName.clear();
}

}  // namespace opl
