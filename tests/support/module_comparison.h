#pragma once
// The independent comparison of a relinked module with its original: sections, labels,
// attributes, aliases, text and relocation, with the differences a relink may make.
#include <string>

#include "loadmod/load_module.h"

namespace opl::fixture {

// Adds a test failure for each difference.
void compareModules(const LoadModule& original, const LoadModule& relinked);

}  // namespace opl::fixture
