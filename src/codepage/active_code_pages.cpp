/*
 * Keeps one default-built set, made at the first call.
 */
#include "codepage/active_code_pages.h"

namespace opl {

const ActiveCodePages& builtInCodePages() {
    static const ActiveCodePages pages;
    return pages;
}

}  // namespace opl
