#pragma once
#include <cstdint>
#include <string>

#include "codepage/translation_tables.h"

namespace opl {

// Process-wide engine state. One extract runs at a time.
struct EngineContext {
    std::uint32_t ioTraceLevel = 0;
    std::string programPath;         // directory of the program, for the binder
    TranslationTables tables = defaultTranslationTables();
    bool tablesBuilt = false;        // set-up from the environment has run
    std::string binderInputName;     // binder work files, once named
    std::string binderOutputName;
    std::string binderPath;
    std::string messageBuffer;       // formatted engine messages, valid until the next one
    std::string traceBuffer;         // the I/O trace line being built
};

EngineContext& engineContext();

// Records the trace level and the program's own path (derived from argv[0]).
void initEngine(std::uint32_t traceLevel, const char* firstArgument);

// Shorthands for the active tables.
inline std::uint8_t ebcdicToAscii(std::uint8_t b) { return engineContext().tables.ebcdicToAscii[b]; }
inline std::uint8_t asciiToEbcdic(std::uint8_t b) { return engineContext().tables.asciiToEbcdic[b]; }

}  // namespace opl
