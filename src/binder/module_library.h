#pragma once
// One transmitted load library that takes every module of a run (a -syslmod path without
// &M or &m): the members of an existing library are kept, NAME X(R) replaces member X,
// and the library is written once, after the last module.
#include <ctime>
#include <string>
#include <vector>

#include "binder/load_library_input.h"
#include "binder/module_output.h"
#include "common/result.h"

namespace opl::obr {

class ModuleLibrary {
public:
    // The library at `path`: its members when the file exists (it must then be a load
    // library whose members can be written again), else empty. Fails with severity 12.
    [[nodiscard]] static Result<ModuleLibrary> open(const std::string& path, LibraryFormat format);

    // Adds the module as member `name` with its aliases. A name or alias that another
    // member or alias holds is refused (severity 12), except that `replace` lets the module
    // take the place of a member of its own name (the old member's aliases go with it).
    [[nodiscard]] Status add(const std::string& name, LoadModule module, bool replace);

    // Writes the library beside its path and renames it into place; nothing happens when
    // no module was added.
    [[nodiscard]] Status write(std::time_t when) const;

    const std::string& path() const { return path_; }
    const std::vector<LibraryModule>& members() const { return members_; }

private:
    ModuleLibrary(std::string path, LibraryFormat format) : path_(std::move(path)), format_(std::move(format)) {}
    std::string path_;
    LibraryFormat format_;
    std::vector<LibraryModule> members_;
    bool changed_ = false;
};

}  // namespace opl::obr
