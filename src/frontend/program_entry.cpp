#include "frontend/program_entry.h"

#include <cstdio>

namespace opl {

int runProgram(int, char**) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::fputs("ORL010I Orvane Pelmor - version 3.0.07\n", stderr);
    return 16;
}

}  // namespace opl
