/*
 * Passes the command line to runProgram and returns its result.
 */
#include "frontend/program_entry.h"

int main(int argc, char** argv) { return opl::runProgram(argc, argv); }
