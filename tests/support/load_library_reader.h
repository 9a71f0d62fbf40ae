#pragma once
// Reads every load module of the load library in a transmitted file in this process,
// through the engine's reader, for tests that compare modules field by field.
#include <string>
#include <vector>

#include "loadmod/load_module.h"

namespace opl::fixture {

struct ReadModule {
    std::string name;  // ASCII, trailing blanks dropped
    LoadModule module;
};

// The modules in the order of their data; `error` says why reading stopped, empty when
// the whole library was read.
std::vector<ReadModule> readLoadLibrary(const std::string& path, std::string& error);

}  // namespace opl::fixture
