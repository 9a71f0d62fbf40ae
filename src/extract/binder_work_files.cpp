#include "extract/binder_work_files.h"

#include <unistd.h>

#include <cstdlib>
#include <stdio.h>

#include "common/folder_removal.h"
#include "common/signal_removal.h"

namespace opl {

namespace {

std::string temporaryDirectory() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string dir = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : P_tmpdir;
    if (dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

Status BinderWorkFiles::prepare() {
    if (!directory_.empty()) return Status::success();
    std::string pattern = temporaryDirectory() + "oplXXXXXX";
    // mkdtemp makes it with mode 0700.
    if (mkdtemp(pattern.data()) == nullptr)
        return Status::failure(RC_REFUSED, "Creation of binder work file #1 failed.");
    directory_ = pattern;
    deck_ = pattern + "/deck";
    parameters_ = pattern + "/parameters";
    // An interrupted relink removes them too (a path too long for that is still used).
    (void)armRemovalOnSignal(deck_, parameters_, directory_);
    return Status::success();
}

void BinderWorkFiles::remove() {
    if (directory_.empty()) return;
    // What a binder left in the directory goes with it.
    unlink(deck_.c_str());
    unlink(parameters_.c_str());
    removeFolderWithContents(directory_.c_str());
    // Disarmed only now: a signal until here removes them as well (again does no harm).
    disarmRemovalOnSignal(directory_);
    directory_.clear();
    deck_.clear();
    parameters_.clear();
}

}  // namespace opl
