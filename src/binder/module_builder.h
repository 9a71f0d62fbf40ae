#pragma once
#include <ctime>
#include <string>

#include "binder/bind_input.h"
#include "binder/binder_parms.h"
#include "binder/diagnostics.h"
#include "binder/section_layout.h"
#include "binder/symbol_resolution.h"
#include "loadmod/load_module.h"

namespace opl::obr {

// Makes the module's CESD: each section in address order followed by its labels, then
// the commons, the pseudo registers and the references left unresolved (one entry per
// name), numbered from 1; records each symbol's ESDID in the input. Copies the text of
// every section to its module address (the section's own copy is released).
void buildCesdAndText(BindInput& input, const ModuleLayout& layout, LoadModule& module);

// The module's attributes, entry point, directory entries (the member's and one per
// alias; the TTR fields and the length of the first text record are left to the writer
// of the records), IDR data (this binder with the date `when`) and SYM data. Called after
// relocation, since the messages so far decide whether the module is executable.
void finishModule(BindInput& input, const SymbolTable& table, const ModuleLayout& layout, const BinderParms& parms,
                  std::time_t when, LoadModule& module, Diagnostics& diagnostics);

}  // namespace opl::obr
