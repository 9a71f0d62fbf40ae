#pragma once
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "binder/binder_options.h"
#include "binder/binder_parms.h"
#include "binder/card_source.h"
#include "binder/diagnostics.h"
#include "binder/binder_listing.h"
#include "common/return_code.h"
#include "loadmod/load_module.h"

namespace opl::obr {

// One module bound in memory, with what the listing tells of it.
struct BoundModule {
    LoadModule module;
    std::string name;  // ASCII, from the NAME statement; empty without one
    CardRef nameStatement;  // where the output's messages point
    bool replace = false;   // NAME X(R)
    Diagnostics diagnostics;
    std::vector<std::string> statements;
    std::vector<std::string> included;  // where the included and called decks came from
    std::vector<DeckOrigin> deckOrigins;  // where each deck of the module came from
    bool complete = false;  // no severe message: the module can be written
    bool built = false;     // the model was made (the map and cross-reference can be listed)
    std::vector<std::uint32_t> decks;  // deck number of each CESD entry by ESDID (0: none)
};

// Binds the next module of `source`: read, resolve, lay out, relocate, build. False when
// the input holds nothing more. `when` dates the IDR.
bool bindNextModule(class DeckReader& reader, const BinderParms& parms, std::time_t when, BoundModule& bound);

// The whole run: every module of the input is bound and written to the path the pattern
// gives for its name; messages of warning level and above go to `messages`; the listing
// is written when asked. Returns the highest severity of the run (0, 4, 8 or 12).
ReturnCode runBinder(const BinderOptions& options, std::time_t when, std::FILE* messages);

// The program: arguments, then the run. SOURCE_DATE_EPOCH, when set, replaces the clock.
int obrMain(int argc, char** argv);

}  // namespace opl::obr
