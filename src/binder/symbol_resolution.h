#pragma once
#include <unordered_map>

#include "binder/bind_input.h"
#include "binder/binder_parms.h"
#include "binder/deck_reader.h"
#include "binder/diagnostics.h"

namespace opl::obr {

// The names a module defines: named sections, labels and commons (a common that a
// section of the same name replaces is not among them).
using SymbolTable = std::unordered_map<Name, SymbolRef, NameHash>;

// Resolves the external references of all decks against the sections, labels and
// commons of all decks; applies LIBRARY, IDENTIFY and PAGE by name. An unresolved
// reference is an error, a warning under NCAL or when LIBRARY *(...) keeps it unresolved
// by intent; an unresolved weak reference (WX) is only noted.
SymbolTable resolveSymbols(BindInput& input, const BinderParms& parms, Diagnostics& diagnostics);

}  // namespace opl::obr
