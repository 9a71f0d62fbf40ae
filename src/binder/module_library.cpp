/*
 * Holds a load library in memory while modules are added, then writes it out in one go. open takes
 * over the members already in the file, add checks the names and appends a module, and write
 * passes the whole list to the library writer. Each member goes through LoadModuleRecords::prepare
 * with the library's block size before it enters the list, so one that cannot be laid out is
 * refused early. changed_ ties the steps together: until an add succeeds, write does nothing.
 */
#include "binder/module_library.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "binder/bind_input.h"
#include "loadmod/load_module_writer.h"

namespace opl::obr {

namespace {

// The member that holds `name` as its name or as one of its aliases, or -1.
struct Holder {
    std::ptrdiff_t member = -1;
    bool alias = false;
};

// Members are tried in list order, each by its own name before its aliases, and the first match
// wins.
Holder holderOf(const std::vector<LibraryModule>& members, const std::string& name) {
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].name == name) return Holder{static_cast<std::ptrdiff_t>(i), false};
        for (const MemberEntry& a : members[i].module.aliases)
            if (entryName(a) == name) return Holder{static_cast<std::ptrdiff_t>(i), true};
    }
    return Holder{};
}

}  // namespace

Result<ModuleLibrary> ModuleLibrary::open(const std::string& path, LibraryFormat format) {
    ModuleLibrary library(path, std::move(format));
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file is no error: the library starts empty, with changed_ still false. Other
        // stat errors are refused.
        if (errno == ENOENT) return library;
        return Result<ModuleLibrary>::failure(RC_REFUSED, path + ": " + std::strerror(errno));
    }
    Result<LoadLibraryContents> contents = readLoadLibraryFile(path);
    if (contents.failed()) return Result<ModuleLibrary>(contents.failureValue());
    for (LibraryModule& m : contents.value().modules) {
        // A member that cannot be written again would be lost: the library is refused
        // before any module is added to it.
        Result<LoadModuleRecords> records = LoadModuleRecords::prepare(m.module, library.format_.blksize);
        if (records.failed())
            return Result<ModuleLibrary>::failure(RC_REFUSED, path + ": member " + m.name + " cannot be kept: " + records.message());
        library.members_.push_back(std::move(m));
    }
    return library;
}

Status ModuleLibrary::add(const std::string& name, LoadModule module, bool replace) {
    const Holder holder = holderOf(members_, name);
    if (holder.member >= 0) {
        const std::string& owner = members_[static_cast<std::size_t>(holder.member)].name;
        // An alias is refused even with `replace`, which only exchanges a member for one of the
        // same name.
        if (holder.alias)
            return Status::failure(RC_REFUSED, "module " + name + " is an alias of member " + owner + " of " + path_ +
                                                   "; it is not added");
        if (!replace)
            return Status::failure(RC_REFUSED, "module " + name + " is already a member of " + path_ +
                                                   "; it is not added (NAME " + name + "(R) replaces it)");
    }
    for (const MemberEntry& a : module.aliases) {
        const std::string alias = entryName(a);
        const Holder other = holderOf(members_, alias);
        // The member being replaced may share aliases with its successor, since it is about to go.
        // For a new name holder.member is -1, so an alias found in any member is refused.
        if (other.member >= 0 && other.member != holder.member)
            return Status::failure(RC_REFUSED, "alias " + alias + " of module " + name + " is already " +
                                                   (other.alias ? "an alias of member " : "the member ") +
                                                   members_[static_cast<std::size_t>(other.member)].name + " of " + path_ +
                                                   "; the module is not added");
    }
    // Checked now, so that one module that cannot be written does not keep the others out.
    if (Result<LoadModuleRecords> r = LoadModuleRecords::prepare(module, format_.blksize); r.failed())
        return Status::failure(RC_REFUSED, r.message());
    // This comes after all the checks, so a refused module leaves the list as it was. The erase
    // shifts later indexes, so holder must not be used after it; the replacement goes to the end
    // of the list.
    if (holder.member >= 0) members_.erase(members_.begin() + holder.member);
    members_.push_back(LibraryModule{name, std::move(module)});
    changed_ = true;
    return Status::success();
}

Status ModuleLibrary::write(std::time_t when) const {
    if (!changed_) return Status::success();
    std::vector<LoadModuleRecords> records;
    // With the capacity reserved, push_back never reallocates, so each element of records keeps
    // its address while members is filled from it.
    records.reserve(members_.size());
    std::vector<LibraryMember> members;
    members.reserve(members_.size());
    for (const LibraryModule& m : members_) {
        Result<LoadModuleRecords> r = LoadModuleRecords::prepare(m.module, format_.blksize);
        if (r.failed()) return Status::failure(RC_REFUSED, "member " + m.name + ": " + r.message());
        records.push_back(std::move(r).value());
        members.push_back(records.back().libraryMember());
    }
    return writeTransmittedLibrary(path_, moduleLibraryDescription(format_, when), members);
}

}  // namespace opl::obr
