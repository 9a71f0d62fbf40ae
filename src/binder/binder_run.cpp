/*
 * Binds the input decks into load modules one after another and writes the modules, a listing and
 * messages. obrMain prepares the process and parses the arguments; runBinder opens the listing
 * and, when the pattern names one library, that library, then calls bindNextModule until the
 * reader has no more. Modules go to files of their own or are gathered in the library, which is
 * written after the loop. Diagnostics steer the run: a code of RC_REFUSED keeps a module from
 * being written, and the highest code met becomes the result.
 */
#include "binder/binder_run.h"

#include <csignal>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <algorithm>
#include <optional>
#include <set>

#include "binder/deck_reader.h"
#include "binder/listing_file.h"
#include "binder/module_builder.h"
#include "binder/module_library.h"
#include "binder/module_output.h"
#include "binder/relocation.h"
#include "binder/section_layout.h"
#include "binder/symbol_resolution.h"
#include "common/program_version.h"

namespace opl::obr {

namespace {

// Gives local time, so the same `when` can read differently under another TZ setting; the 19
// characters fit the buffer.
std::string stampText(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    return buffer;
}

}  // namespace

// False means that the reader had no further module. A module with errors still gives true, and
// two flags tell the caller what to do with it: `built` that there is a module to list, `complete`
// that it may be written.
bool bindNextModule(DeckReader& reader, const BinderParms& parms, std::time_t when, BoundModule& bound) {
    BindInput input;
    if (!reader.nextModule(input, bound.diagnostics)) return false;
    Diagnostics& d = bound.diagnostics;
    // Copied before anything is bound, so that the listing can show them for a refused module too.
    bound.statements = input.statementTexts;
    bound.included = input.included;
    bound.deckOrigins = input.deckOrigins;
    if (input.statements.moduleName) {
        bound.name = nameText(input.statements.moduleName->name);
        bound.nameStatement = input.statements.moduleName->where;
        bound.replace = input.statements.replaceMember;
    }
    if (d.highest() < RC_REFUSED) {
        const SymbolTable table = resolveSymbols(input, parms, d);
        const ModuleLayout layout = layoutModule(input, d);
        if (layout.fits) {
            buildCesdAndText(input, layout, bound.module);
            relocateModule(input, layout, bound.module, d);
            finishModule(input, table, layout, parms, when, bound.module, d);
            bound.built = true;
            // One slot more than the CESD has entries, since the ids index the table directly:
            // with 3 entries an outputEsdid of 3 still fits. Slots not filled below stay 0.
            bound.decks.assign(bound.module.cesd.size() + 1, 0);
            for (const InputSection& s : input.sections) bound.decks[s.outputEsdid] = s.deck;
            for (const InputCommon& c : input.commons)
                if (!c.section) bound.decks[c.outputEsdid] = c.deck;
        }
    }
    // Tested again because the steps above are given `d` for errors of their own; `built` may then
    // be true and `complete` false.
    bound.complete = d.highest() < RC_REFUSED;
    return true;
}

ReturnCode runBinder(const BinderOptions& options, std::time_t when, std::FILE* messages) {
    const BinderParms parms = parseBinderParms(options.parm);
    Listing listing(options.asa);
    const bool listed = !options.sysprint.empty();
    // A listing that cannot be written stops the run before anything else is written.
    ListingFile listingFile;
    if (listed) {
        if (Status s = listingFile.open(options.sysprint, options.sysprintAppend); s.failed()) {
            std::fprintf(messages, "obr: %s\n", s.message().c_str());
            return RC_REFUSED;
        }
    }
    CardSource source(options.inputs);
    std::vector<LibraryPath> libraries;
    for (const auto& [dd, path] : options.libraries) libraries.push_back(LibraryPath{dd, path});
    // The reader below is given the address of this object, which must therefore live as long as
    // the reader.
    IncludeLibraries includeLibraries(std::move(libraries), options.syslib);
    // NCAL: no automatic call.
    DeckReader reader(source, &includeLibraries, !parms.ncal);
    ReturnCode highest = RC_OK;
    bool listingFailed = false;  // told once; the run ends with 12
    // A listing that fails here does not stop the binding: modules are still written, later
    // listing text is dropped, and the run returns RC_REFUSED.
    const auto listingFailure = [&](const Status& s) {
        std::fprintf(messages, "obr: %s\n", s.message().c_str());
        highest = RC_REFUSED;
        listingFailed = true;
    };
    const auto writeListing = [&](const std::string& text) {
        if (!listed || text.empty() || listingFailed) return;
        if (Status s = listingFile.write(text); s.failed()) listingFailure(s);
    };
    // A long listing leaves through this call in the middle of a module and the remainder through
    // flushListing; both use writeListing, which keeps the text in order.
    listing.spillTo(writeListing);
    const auto flushListing = [&] {
        writeListing(listing.text());
        listing.clear();
    };
    const LibraryFormat format{options.dsn, options.blksize};
    // One library for the whole run: read (when it exists) before the first module.
    std::optional<ModuleLibrary> library;
    if (namesOneLibrary(options.syslmod)) {
        Result<ModuleLibrary> opened = ModuleLibrary::open(options.syslmod, format);
        // Refused before the first module is read, so nothing is bound that could not be stored;
        // the reason goes to the listing too.
        if (opened.failed()) {
            std::fprintf(messages, "obr: OBR704S %s; nothing is written\n", opened.message().c_str());
            listing.start("OBR BINDER   " + stampText(when), "(none)", "");
            listing.line("OBR704S " + opened.message() + "; nothing is written");
            flushListing();
            if (listed && !listingFailed)
                if (Status s = listingFile.finish(); s.failed()) listingFailure(s);
            return RC_REFUSED;
        }
        library.emplace(std::move(opened).value());
    }
    // Output paths used so far when modules get files of their own. The entry is made before the
    // write, so a path stays taken even when that write fails.
    std::set<std::string> written;
    bool first = true;
    for (;;) {
        BoundModule bound;
        // Set before the first report, so that the PARM warnings below are covered as well.
        // Messages under RC_WARNING are left to the listing.
        bound.diagnostics.setObserver([&](const Diagnostic& m) {
            if (m.severity >= RC_WARNING) std::fprintf(messages, "obr: %s\n", m.text.c_str());
        });
        // The PARM list belongs to the run, so its warnings are told once, with the first module,
        // and count in that module's return code.
        if (first) {
            for (const std::string& word : parms.unknown)
                bound.diagnostics.report(RC_WARNING, 101, "PARM word " + word + " is not known; it is ignored");
            for (const std::string& word : parms.invalid)
                bound.diagnostics.report(RC_WARNING, 103, "PARM word " + word + " has no valid value; it is ignored");
        }
        // No module on the first call means empty input, which is an error; on a later call it is
        // the normal end.
        if (!bindNextModule(reader, parms, when, bound)) {
            if (first) {
                bound.diagnostics.report(RC_REFUSED, 102, "the input holds no object deck and no control statement");
                highest = std::max(highest, bound.diagnostics.highest());
                listing.start("OBR BINDER   " + stampText(when), "(none)", "");
                for (const Diagnostic& m : bound.diagnostics.messages()) listing.line(m.text);
            }
            break;
        }
        first = false;
#if defined(__GLIBC__)
        // What reading and binding left free in the heap goes back before the writer
        // takes memory of its own beside the module.
        malloc_trim(0);
#endif
        std::string outcome;
        if (bound.complete && library) {
            // The listing needs the symbols, the library the text: the text is moved.
            std::vector<std::uint8_t> text = std::move(bound.module.text);
            // Copied after the text was moved out, so that the text is not held twice here.
            LoadModule kept = bound.module;
            kept.text = std::move(text);
            // Looked up before add(), after which the name would be there in both cases and the
            // outcome would read REPLACED.
            const bool present = std::any_of(library->members().begin(), library->members().end(),
                                             [&](const LibraryModule& m) { return m.name == bound.name; });
            if (Status s = library->add(bound.name, std::move(kept), bound.replace); s.failed())
                bound.diagnostics.report(RC_REFUSED, 702, bound.nameStatement, s.message());
            else
                outcome = "MODULE " + bound.name + (present ? " REPLACED IN " : " ADDED TO ") + library->path();
        } else if (bound.complete) {
            Result<std::string> path = outputPath(options.syslmod, bound.name);
            if (path.failed()) {
                bound.diagnostics.report(RC_REFUSED, 701, bound.nameStatement, path.message());
            } else if (!written.insert(path.value()).second) {
                bound.diagnostics.report(RC_REFUSED, 702, bound.nameStatement, "module " + bound.name + " would replace " + path.value() +
                                                              ", written before in this run; it is not written");
            } else {
                // The status is kept and tested later, so that the text is released in either
                // case; swapping with an empty vector frees the storage, which clear() would keep.
                const Status s = writeModuleLibrary(bound.module, path.value(), when, format);
                // The listing needs the symbols, not the text.
                std::vector<std::uint8_t>().swap(bound.module.text);
                if (s.failed()) bound.diagnostics.report(RC_REFUSED, 703, bound.nameStatement, s.message());
                else outcome = "MODULE " + bound.name + " WRITTEN TO " + path.value();
            }
        }
        // Still empty both for a module with errors and for one whose write failed above.
        if (outcome.empty()) outcome = "MODULE " + (bound.name.empty() ? std::string("(no name)") : bound.name) + " NOT WRITTEN";
        // Read after the write, so that a failed one counts in the return code listed below.
        const ReturnCode rc = bound.diagnostics.highest();
        highest = std::max(highest, rc);

        listing.start("OBR BINDER   " + stampText(when), bound.name.empty() ? "(none)" : bound.name,
                      "PARM " + (options.parm.empty() ? "(none)" : options.parm));
        if (parms.list && !bound.statements.empty()) {
            listing.spaced("CONTROL STATEMENTS");
            for (const std::string& s : bound.statements) listing.line(s);
        }
        if (!bound.included.empty()) {
            listing.spaced("INCLUDED DECKS");
            for (const std::string& s : bound.included) listing.line(s);
        }
        listDeckOrigins(listing, bound.deckOrigins);
        if (!bound.diagnostics.messages().empty()) {
            listing.spaced("MESSAGES");
            for (const Diagnostic& m : bound.diagnostics.messages()) listing.line(m.text);
            if (bound.diagnostics.suppressed() > 0)
                listing.line(std::to_string(bound.diagnostics.suppressed()) + " further messages are not shown");
        }
        // Asks for `built`, not `complete`: a module refused for its errors can still be listed
        // with its map.
        if (bound.built) {
            listAttributes(listing, bound.module);
            listAliases(listing, bound.module);
        }
        if (bound.built && parms.map) listModuleMap(listing, bound.decks, bound.module);
        if (bound.built && parms.xref) listCrossReference(listing, bound.module);
        listing.spaced(outcome);
        listing.line("RETURN CODE " + std::to_string(rc));
        // Each module's part goes out when it is done, so that memory does not grow with
        // the input.
        flushListing();
    }
    // The gathered modules are written here, after their parts were listed as added. A failure
    // therefore gets a line after the last part, through a Diagnostics of its own, as those of the
    // modules are gone.
    if (library) {
        if (Status s = library->write(when); s.failed()) {
            Diagnostics d;
            d.report(RC_REFUSED, 703, "library " + library->path() + " is not written: " + s.message());
            std::fprintf(messages, "obr: %s\n", d.messages().front().text.c_str());
            listing.spaced(d.messages().front().text);
            highest = RC_REFUSED;
        }
    }
    // Sends out the part for empty input or the library failure; otherwise no text is left and
    // nothing is written.
    flushListing();
    if (listed && !listingFailed)
        if (Status s = listingFile.finish(); s.failed()) listingFailure(s);
    return highest;
}

int obrMain(int argc, char** argv) {
    // Beyond a file size limit a write fails with EFBIG and is reported, not a silent end.
    std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
    // A module's text (reserved at the largest module's size), the blocks of its RLD
    // items and the tables of its records are big and freed when it is written or, for
    // the RLD blocks, as relocation passes them. Fixed at 128 KiB, the allocator maps
    // such blocks and gives them back, instead of raising the limit after the first module
    // and keeping every later module's memory in its heap; what stays in the heap is
    // smaller pieces, which leave fewer holes the writer cannot use.
    mallopt(M_MMAP_THRESHOLD, 1 << 17);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    // Looked for in all arguments before parsing, so both work without a deck or -syslmod.
    for (const std::string& arg : args) {
        if (arg == "--help") {
            std::fputs(binderUsage(), stdout);
            return RC_OK;
        }
        if (arg == "--version") {
            std::printf("obr (Pelmor) %s\n", PROGRAM_VERSION);
            return RC_OK;
        }
    }
    Result<BinderOptions> options = parseBinderOptions(args);
    if (options.failed()) {
        std::fprintf(stderr, "obr: %s\n%s", options.message().c_str(), binderUsage());
        return RC_REFUSED;
    }
    std::time_t when = std::time(nullptr);
    // A fixed epoch makes time stamps repeatable, as `when` goes into the listing heading and to
    // the module writers; an empty variable counts as unset.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0')
        when = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
    return static_cast<int>(runBinder(options.value(), when, stderr));
}

}  // namespace opl::obr
