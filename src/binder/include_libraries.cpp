/*
 * Finds the cards for an included member, a whole deck file or an automatically called name, and
 * hands them back as a CardSource. member and call both go through find, which loads the library
 * at its first use and then either looks for a deck file in a folder or turns a load module back
 * into cards in memory. wholeFile does without load and reads the path directly. An empty optional
 * means that the member is not there, and a failure that the library or member cannot be used;
 * callers must keep the two apart.
 */
#include "binder/include_libraries.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "binder/bind_input.h"
#include "loadmod/delink.h"
#include "tape/input_kind.h"

namespace opl::obr {

namespace {

// Collects the cards in memory: the deck of one member.
class CardBytes final : public RecordSink {
public:
    // Cards are laid end to end with nothing between them, so the reader must split them by their
    // length.
    Status writeRecord(ByteView record) override {
        bytes.insert(bytes.end(), record.data(), record.data() + record.size());
        return Status::success();
    }
    std::vector<std::uint8_t> bytes;
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A transmitted file, or a tape image that may hold an unloaded load library.
bool startsAsLibraryFile(const std::string& path) { return inputKindOfFile(path) != InputKind::OTHER; }

bool isFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Only the paths are stored here, so a library that does not exist is noticed when a statement or
// a call first needs it. The order of syslib is kept, as it decides which library call finds a
// name in first.
IncludeLibraries::IncludeLibraries(std::vector<LibraryPath> libraries, std::vector<std::string> syslib) {
    const auto library = [](std::string ddname, std::string path) {
        Library l;
        l.ddname = std::move(ddname);
        l.path = std::move(path);
        return l;
    };
    for (LibraryPath& l : libraries) libraries_.push_back(library(std::move(l.ddname), std::move(l.path)));
    for (std::string& path : syslib) syslib_.push_back(library("SYSLIB", std::move(path)));
}

// The comparison is exact, so ddname must come in the upper case that LibraryPath holds. When a
// DDNAME is given twice, the first library is the one found.
IncludeLibraries::Library* IncludeLibraries::byDdname(const std::string& ddname) {
    for (Library& l : libraries_)
        if (l.ddname == ddname) return &l;
    return nullptr;
}

// Fills the library once; later calls return at the first line. loaded is set only at the end, so
// a library that failed is tried again, and fails again with its message, at the next statement
// that names it.
Status IncludeLibraries::load(Library& library) {
    if (library.loaded) return Status::success();
    struct stat st{};
    if (::stat(library.path.c_str(), &st) != 0)
        return Status::failure(RC_REFUSED, "library " + library.ddname + " (" + library.path + "): " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) {
        library.folder = true;
    } else if (startsAsLibraryFile(library.path)) {
        Result<LoadLibraryContents> contents = readLoadLibraryFile(library.path);
        if (contents.failed())
            return Status::failure(RC_REFUSED, "library " + library.ddname + ": " + contents.message());
        library.contents = std::move(contents).value();
        library.loadLibrary = true;
        for (std::size_t i = 0; i < library.contents.modules.size(); ++i) {
            const LibraryModule& m = library.contents.modules[i];
            // emplace leaves a name that is already in the map alone, so the first module to claim
            // a name keeps it. The map holds positions in contents.modules, which must not be
            // reordered or shortened afterwards.
            library.byName.emplace(m.name, i);
            for (const MemberEntry& a : m.module.aliases) library.byName.emplace(entryName(a), i);
        }
    } else {
        return Status::failure(RC_REFUSED, "library " + library.ddname + " (" + library.path +
                                               ") is neither a folder of decks nor a transmitted load library");
    }
    library.loaded = true;
    return Status::success();
}

Result<std::optional<IncludedDeck>> IncludeLibraries::find(Library& library, const std::string& label,
                                                          const std::string& name, bool aliases) {
    using Found = Result<std::optional<IncludedDeck>>;
    if (Status s = load(library); s.failed()) return Found(s.failureValue());
    // Holds the name that was asked for, which may be an alias; the module's own name goes into
    // the member field below.
    const std::string origin = label + "(" + name + ")";
    if (library.folder) {
        // The name is tried as given and then in lower case: for PAYROLL, PAYROLL.obj comes before
        // payroll.obj. The suffix itself must be in lower case.
        for (const std::string& file : {name + ".obj", lower(name) + ".obj"}) {
            const std::string path = library.path + "/" + file;
            if (isFile(path))
                return std::optional<IncludedDeck>(
                    IncludedDeck{std::make_unique<CardSource>(std::vector<std::string>{path}), origin, name, path});
        }
        // A folder without the deck is no error: call goes on to the next library.
        return std::optional<IncludedDeck>();
    }
    const auto it = library.byName.find(name);
    if (it == library.byName.end()) return std::optional<IncludedDeck>();
    const LibraryModule& m = library.contents.modules[it->second];
    if (!aliases && m.name != name) return std::optional<IncludedDeck>();
    // Delink relocates in place: the library keeps its module for a later module of the run.
    LoadModule work = m.module;
    Result<PreparedDelink> prepared = prepareDelink(defaultTranslationTables(), work, m.name);
    if (prepared.failed()) return Found::failure(RC_REFUSED, "member " + origin + " cannot be included: " + prepared.message());
    // Its decks only: the module's own statements (NAME, ALIAS, ENTRY) are not the
    // including module's.
    CardBytes cards;
    // The writer keeps a reference to cards, and the decks follow one another in the one buffer,
    // which is moved into the CardSource once all are written.
    DeckCardWriter writer(cards, defaultTranslationTables());
    for (const ObjectDeck& deck : prepared.value().plan.decks)
        if (Status s = writer.writeDeck(work, deck); s.failed()) return Found(s.failureValue());
    // For alias B of module A the origin reads DD(B) but the member is A, so that asking for A and
    // for B can be seen to bring in the same module.
    return std::optional<IncludedDeck>(IncludedDeck{std::make_unique<CardSource>(std::move(cards.bytes)), origin, m.name, library.path});
}

Result<std::optional<IncludedDeck>> IncludeLibraries::member(const std::string& ddname, const std::string& member) {
    Library* library = byDdname(ddname);
    if (library == nullptr)
        return Result<std::optional<IncludedDeck>>::failure(RC_REFUSED, "no library is given for " + ddname + " (-lib " +
                                                                            ddname + "=PATH)");
    return find(*library, ddname, member, true);
}

Result<IncludedDeck> IncludeLibraries::wholeFile(const std::string& ddname) {
    Library* library = byDdname(ddname);
    if (library == nullptr)
        return Result<IncludedDeck>::failure(RC_REFUSED, "no file is given for " + ddname + " (-lib " + ddname + "=PATH)");
    // A folder, a missing file and a library file are all refused here, since none of them can be
    // read as one run of cards.
    if (!isFile(library->path) || startsAsLibraryFile(library->path))
        return Result<IncludedDeck>::failure(RC_REFUSED, ddname + " (" + library->path +
                                                             ") is no deck file; INCLUDE " + ddname + "(MEMBER) takes members");
    return IncludedDeck{std::make_unique<CardSource>(std::vector<std::string>{library->path}), ddname, ddname, library->path};
}

// The first library that has the name ends the search. So does one that fails: its error is
// returned and the later libraries are not tried, as a module taken from them might be another
// than the order of the libraries asks for.
Result<std::optional<IncludedDeck>> IncludeLibraries::call(const std::string& name) {
    for (Library& library : syslib_) {
        Result<std::optional<IncludedDeck>> found = find(library, "SYSLIB", name, true);
        if (found.failed() || found.value()) return found;
    }
    return std::optional<IncludedDeck>();
}

}  // namespace opl::obr
