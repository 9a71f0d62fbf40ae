#pragma once
#include "frontend/run_options.h"

namespace opl {

// Returns 0 when the command line is usable, 1 after printing its messages.
// argc/argv are replaced by the expanded vector when parameter files are used.
int parseCommandLine(int& argc, char**& argv, RunOptions& options);

// Replaces -@file arguments by the tokens of the files. 0, or 1 when a file cannot be opened.
int expandParameterFiles(int& argc, char**& argv);
int readParameterFile(std::vector<char*>& newArguments, const char* path);

bool isValidMemberName(const ActiveCodePages& pages, const char* name);

// What -m takes: a valid name, or an ISPF member pattern ("*" any string, "%" one
// character) of at most 8 characters whose other characters follow the name rules.
bool isValidMemberSelection(const ActiveCodePages& pages, const char* name);
bool isValidMemberText(const ActiveCodePages& pages, const char* name, bool wildcards);

extern const char* const USAGE_TEXT;

}  // namespace opl
