#pragma once
#include "binder/bind_input.h"
#include "binder/diagnostics.h"
#include "binder/section_layout.h"
#include "loadmod/load_module.h"

namespace opl::obr {

// Relocates every address constant in the module's text and adds its RLD item to the
// section that holds it. A-type (and negative): the target's module address is added
// (subtracted), less the target section's address in its own deck when the target is a
// section of that deck; V-type: the target's address; Q-type: the pseudo register's
// displacement; CXD: the vector's length; relative-immediate: the signed distance in
// halfwords from the instruction (two bytes before the constant) to the target.
// Constants of 2 and 3 bytes are read and written whole, of 4 to 8 bytes their last 4
// bytes (as delink takes them), and 1-byte constants are left as they are, as delink
// leaves them. A result that does not fit its field is an error naming the card; an
// item whose target stays unresolved is kept, flagged X'80', its constant unchanged.
void relocateModule(BindInput& input, const ModuleLayout& layout, LoadModule& module, Diagnostics& diagnostics);

}  // namespace opl::obr
