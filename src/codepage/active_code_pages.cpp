#include "codepage/active_code_pages.h"

namespace opl {

ActiveCodePages& activeCodePages() {
    static ActiveCodePages pages;
    return pages;
}

}  // namespace opl
