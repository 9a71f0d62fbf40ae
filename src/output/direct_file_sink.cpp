/*
 * Ends a file through the one writer, asking for its placement only after a close that succeeded.
 */
#include "output/direct_file_sink.h"

namespace opl {

Result<Placement> DirectFileSink::finish(Placement /*announced*/) {
    if (Status closed = writer_.close(); closed.failed()) return closed.failureValue();
    return writer_.placement();
}

Status DirectFileSink::abandon() {
    writer_.discard();
    return Status::success();
}

}  // namespace opl
