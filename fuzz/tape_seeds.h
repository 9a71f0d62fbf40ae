#pragma once
// Seeds of the tape target: AWS and HET images made by the tests' tape writer.
#include <string>
#include <utility>
#include <vector>

#include "xmit_builder.h"

namespace opl::fixture {

std::vector<std::pair<std::string, Bytes>> tapeSeeds();

}  // namespace opl::fixture
