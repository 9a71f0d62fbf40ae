#pragma once
#include "binder/bind_input.h"
#include "binder/binder_parms.h"
#include "binder/deck_reader.h"
#include "binder/diagnostics.h"
#include "binder/symbol_table.h"

namespace opl::obr {

// Resolves the external references of all decks against the sections, labels and
// commons of all decks; applies LIBRARY, IDENTIFY and PAGE by name. An unresolved
// reference is an error, a warning under NCAL or when LIBRARY *(...) keeps it unresolved
// by intent; an unresolved weak reference (WX) is only noted.
// Returns the names the module defines: named sections, labels and commons (a common
// that a section of the same name replaces is not among them).
SymbolTable resolveSymbols(BindInput& input, const BinderParms& parms, Diagnostics& diagnostics);

}  // namespace opl::obr
