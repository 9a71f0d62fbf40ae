#pragma once
#include "codepage/active_code_pages.h"
#include "common/result.h"

namespace opl {

// Builds the run's code pages from CODEPAGE_ASCII and CODEPAGE_EBCDIC into `pages`.
// Does nothing once it has succeeded for them. A pair that cannot be used fails with its
// ORF803E or ORF804E message, severity 16 (the run ends as for a command-line error), and
// the pages stay as they were.
[[nodiscard]] Status setupTranslationTables(ActiveCodePages& pages);

}  // namespace opl
