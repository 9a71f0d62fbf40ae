#pragma once
#include "loadmod/load_module.h"

namespace opl {

// Assigns the module's SYM card images to the sections they describe (each section's
// `symCards`), so that every deck carries the SYM cards of its own sections. Runs once per
// module: `symDistributed` guards it.
void distributeSymCards(LoadModule& module);

}  // namespace opl
