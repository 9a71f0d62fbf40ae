#pragma once

namespace opl {

// The whole run: banner, command line, open, one mode, close. Returns the exit status.
int runProgram(int argc, char** argv);

}  // namespace opl
