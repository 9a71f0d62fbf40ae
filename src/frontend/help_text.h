#pragma once

#include "common/program_version.h"

namespace opl {

// What --help and -h print on standard output: the usage text, then what every mode, type
// and format does, the output path rules, the environment and examples.
extern const char* const HELP_TEXT;

// What to show before any run: HELP_ASKED for -h or --help, VERSION_ASKED for --version,
// NONE otherwise. These arguments win over everything else on the command line.
enum class InfoRequest { NONE, HELP_ASKED, VERSION_ASKED };
InfoRequest infoRequest(int argc, char** argv);

}  // namespace opl
