#pragma once
#include <string>

namespace opl {

// The binder work files of the run: made on the first relink and kept until the program
// ends, when the exit, the fatal stop or a signal removes them, so they are the process's.
struct EngineContext {
    std::string binderWorkDirectory; // private directory of the binder work files, once made
    std::string binderInputName;     // work file #1: the object deck of the member being relinked
    std::string binderOutputName;    // work file #2: the binder's parameter file
};

EngineContext& engineContext();

// Removes the binder work files and their private directory, if they were made, and
// forgets their names. Run when the program ends (also by the fatal stop).
void removeBinderWorkDirectory();

}  // namespace opl
