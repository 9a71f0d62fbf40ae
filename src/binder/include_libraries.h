#pragma once
// The libraries that INCLUDE statements name by DDNAME (-lib DDNAME=PATH) and those the
// automatic call searches (-syslib PATH): a transmitted load library, whose members come
// in as the decks delink makes of them, a folder of object decks named MEMBER.obj, or (for
// INCLUDE DDNAME alone) one deck file.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binder/card_source.h"
#include "binder/load_library_input.h"
#include "common/result.h"

namespace opl::obr {

struct LibraryPath {
    std::string ddname;  // upper case; empty for a SYSLIB library
    std::string path;
};

// The cards of one included member or file.
struct IncludedDeck {
    std::unique_ptr<CardSource> cards;
    std::string origin;  // "DDNAME(MEMBER)" or "SYSLIB(MEMBER)", for messages and the listing
    std::string member;  // the member's name (the module's for an alias), to include it once
    std::string path;    // the deck file or the load library it is read from

    // "DDNAME(MEMBER) FROM path", as the listing tells where it came from.
    std::string describe() const { return path.empty() ? origin : origin + " FROM " + path; }
};

class IncludeLibraries {
public:
    IncludeLibraries() = default;
    IncludeLibraries(std::vector<LibraryPath> libraries, std::vector<std::string> syslib);

    bool searchesSyslib() const { return !syslib_.empty(); }

    // Member `member` of the library that DDNAME names: nullopt in the value when the
    // library has no such member. Fails (severity 12) for a DDNAME no -lib option gives, a
    // library that cannot be read, and a member that is not a load module delink can take.
    [[nodiscard]] Result<std::optional<IncludedDeck>> member(const std::string& ddname, const std::string& member);
    // The deck file that DDNAME names, whole (INCLUDE DDNAME).
    [[nodiscard]] Result<IncludedDeck> wholeFile(const std::string& ddname);
    // The automatic call: the first SYSLIB library that holds `name` as a member or an
    // alias; nullopt in the value when none does.
    [[nodiscard]] Result<std::optional<IncludedDeck>> call(const std::string& name);

private:
    struct Library {
        std::string ddname, path;
        bool loaded = false;
        bool folder = false;
        bool loadLibrary = false;
        LoadLibraryContents contents;
        std::map<std::string, std::size_t> byName;  // members and aliases to their module
    };
    Status load(Library& library);
    Result<std::optional<IncludedDeck>> find(Library& library, const std::string& label, const std::string& name,
                                             bool aliases);
    Library* byDdname(const std::string& ddname);

    std::vector<Library> libraries_;
    std::vector<Library> syslib_;
};

}  // namespace opl::obr
