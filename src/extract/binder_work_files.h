#pragma once
#include <string>

#include "common/result.h"

namespace opl {

// The two binder work files of a run, owned by the run and handed to each relink extract
// (a request without them gets its own for that extract): on first use a private
// directory (mode 0700) is made in the temporary directory ($TMPDIR, else the system's),
// and the two work files get fixed names inside it. Only the program can reach them, so
// no other user can guess a name and plant a file or link there. The names are armed in
// the signal-removal table, so that SIGINT, SIGTERM, SIGHUP, the fatal stop and the exit
// remove the directory too; the owner removes it when it goes.
class BinderWorkFiles {
public:
    BinderWorkFiles() = default;
    BinderWorkFiles(const BinderWorkFiles&) = delete;
    BinderWorkFiles& operator=(const BinderWorkFiles&) = delete;
    ~BinderWorkFiles() { remove(); }

    // Makes the directory unless it is there already: the names stay for the whole run.
    // Fails with "Creation of binder work file #1 failed." when it cannot be made.
    [[nodiscard]] Status prepare();

    const std::string& directory() const { return directory_; }
    const std::string& deck() const { return deck_; }              // work file #1: the object deck of the member
    const std::string& parameters() const { return parameters_; }  // work file #2: the binder's parameter file

    // Removes both files and the directory, with what a binder left there, and forgets
    // their names.
    void remove();

private:
    std::string directory_;
    std::string deck_;
    std::string parameters_;
};

}  // namespace opl
