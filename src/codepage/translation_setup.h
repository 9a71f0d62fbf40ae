#pragma once
#include "common/result.h"

namespace opl {

// Builds the active translation tables from CODEPAGE_ASCII and CODEPAGE_EBCDIC.
// Does nothing once it has succeeded. A pair that cannot be used fails with its ORF803E
// or ORF804E message, severity 16 (the run ends as for a command-line error), and the
// tables stay as they were.
[[nodiscard]] Status setupTranslationTables();

}  // namespace opl
