/*
 * Turns down the summary request with one message naming the image, and returns RC_REFUSED.
 */
#include "frontend/tape_modes.h"

#include "common/standard_streams.h"

namespace opl {

ReturnCode printTapeSummary(TapeImage& image, const RunOptions&) {
    printError("%s: a tape image: -s does not read tapes yet\n", image.path().c_str());
    return RC_REFUSED;
}

}  // namespace opl
