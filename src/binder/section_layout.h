#pragma once
#include <cstdint>

#include "binder/bind_input.h"
#include "binder/diagnostics.h"

namespace opl::obr {

struct ModuleLayout {
    std::uint32_t moduleSize = 0;      // end of the last section, rounded up to 8
    std::uint32_t vectorLength = 0;    // total length of the pseudo registers
    bool pageAligned = false;          // some section starts on a page of its own
    bool fits = true;                  // false: larger than 16 MiB (a severe message was made)
    bool reordered = false;            // ORDER placed some section before one read earlier
};

// Gives every section its module address: the sections that ORDER names in its order,
// then the others in input order, each at an
// 8-byte boundary (16 for the quadword types, 4096 when PAGE names it), then the commons
// in the order of their first appearance; pseudo registers get displacements in their
// vector, each at its alignment.
ModuleLayout layoutModule(BindInput& input, Diagnostics& diagnostics);

}  // namespace opl::obr
