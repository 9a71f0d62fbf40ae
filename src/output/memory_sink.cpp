/*
 * Formats each file into one image and lists a copy only once the close has succeeded.
 */
#include "output/memory_sink.h"

namespace opl {

Status MemorySink::open(const OutputSettings& settings) {
    // Kept for finish(), which is not given the settings.
    path_ = settings.path;
    return writer_.openMemoryOnly(settings, image_, limit_);
}

Result<Placement> MemorySink::finish(Placement announced) {
    if (Status closed = writer_.close(); closed.failed()) return closed.failureValue();
    files_.push_back(File{path_, image_});
    return announced;
}

Status MemorySink::abandon() {
    writer_.discard();
    return Status::success();
}

}  // namespace opl
