#include "common/engine_context.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace opl {

EngineContext& engineContext() {
    static EngineContext context;
    return context;
}

void initEngine(std::uint32_t traceLevel, const char* firstArgument) {
    EngineContext& ctx = engineContext();
    ctx.ioTraceLevel = traceLevel;
    ctx.programPath.clear();
    if (firstArgument == nullptr) return;
    const char* slash = std::strrchr(firstArgument, '/');
    if (slash == nullptr) return;  // found through PATH; the binder is then looked up the same way
    std::string dir(firstArgument, static_cast<std::size_t>(slash - firstArgument + 1));
    if (dir[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) dir = std::string(cwd) + "/" + dir;
    }
    ctx.programPath = dir;
}

}  // namespace opl
