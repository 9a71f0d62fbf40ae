#pragma once
#include "common/result.h"
#include "loadmod/load_module.h"

namespace opl {

// The checks that a module must pass before it is delinked: values in the model that
// would make a deck read or write outside the text, name symbols that do not exist, or
// put wrapped addresses on the cards. A module that fails is refused whole, before any
// card is written.
[[nodiscard]] Status checkDelinkInput(const LoadModule& module);

}  // namespace opl
