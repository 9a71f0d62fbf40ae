#pragma once
#include <string>

namespace opl {

// The program's own path from the first argument of its command line: the argument when
// it holds a "/", else the first PATH element that holds an executable of that name;
// made absolute against the current directory with "./" and "../" components resolved.
// Answers the argument unchanged when nothing better can be found. The binder is looked
// for beside this path.
std::string findProgramPath(const std::string& argument);

// The binder beside the program: the directory part of `programPath` (up to and
// including its last "/") followed by "obr"; just "obr" when the path has no "/", so
// that execvp looks it up through PATH.
std::string binderPathFor(const std::string& programPath);

}  // namespace opl
