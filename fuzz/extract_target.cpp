// Fuzz target: extract every data set with every extract type and a range of output
// formats into the workspace's output folder, answering every target with proceed.
// After each extract it checks that the engine kept to its promises about files: every
// target lies in the output folder, a written file is there, a file whose extraction
// failed is gone, and nothing else was left anywhere.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>

#include "codepage/translation_tables.h"
#include "deck_reader.h"
#include "extract/binder_work_files.h"
#include "extract/extract_request.h"
#include "extract_case.h"
#include "fuzz_workspace.h"
#include "xmit/pds_directory.h"
#include "xmit/xmit_file.h"

namespace {

using namespace opl;

constexpr std::uint32_t MAX_DATA_SETS = 8;

struct ExtractCase {
    std::uint32_t type;
    std::uint32_t format;
    std::uint8_t options;
    std::uint32_t recordLength;
    std::uint32_t blockSize;
    std::uint32_t lineEnd;
    std::uint8_t tabWidth;
    std::uint8_t padChar;
    const char* suffix;   // after the member name, or the sequential file's name
    bool upperCase;       // &M rather than &m
    bool viaDirectory;    // the path begins with &D
    bool select = false;  // every second directory name is selected
    bool skipSome = false;  // every second target is answered with skip
    const char* listing = nullptr;  // relink: the listing path in the output folder
};

// Every extract type, and each output format with the options that change how records
// are framed. Relink runs the harness's own binder (fake_binder.cpp), without a listing,
// with one listing for all members, and with one for each.
constexpr ExtractCase CASES[] = {
    {EXTRACT_TEXT, 0, 0, 0, 0, LINE_END_DEFAULT, 0, 0, ".txt", false, true},
    {EXTRACT_TEXT, 0, OPT_STRIP | OPT_TRUNCATE, 40, 0, LINE_END_DOS, 8, 0, ".t8", true, false},
    {EXTRACT_TEXT, 0, 0, 0, 0, LINE_END_CR, 4, 0, "", false, false},
    {EXTRACT_DUMP, 0, 0, 0, 0, LINE_END_DEFAULT, 0, 0, ".dump", false, true},
    {EXTRACT_DUMP, 0, 0, 67, 0, LINE_END_DOS, 0, 0, ".d67", true, false},
    {EXTRACT_TOS, 0, OPT_ASCII, 0, 0, 0, 0, 0, ".tos", false, false},
    {EXTRACT_IBM, 0, 0, 0, 0, 0, 0, 0, ".ibm", true, true},
    {EXTRACT_CONVERT, FORMAT_F, OPT_STRIP | OPT_ASCII | OPT_TRUNCATE, 0, 0, 0, 0, 0x40, ".f", false, false},
    {EXTRACT_CONVERT, FORMAT_F, OPT_TRUNCATE, 10, 0, 0, 0, 0x00, ".f10", false, false},
    {EXTRACT_CONVERT, FORMAT_NONE, 0, 0, 0, 0, 0, 0, ".0", false, false},
    {EXTRACT_CONVERT, FORMAT_2E, OPT_ASCII | OPT_STRIP, 0, 0, 0, 0, 0x40, ".2e", false, false},
    {EXTRACT_CONVERT, FORMAT_2I, 0, 0, 0, 0, 0, 0, ".2i", false, false},
    {EXTRACT_CONVERT, FORMAT_4, OPT_ASCII, 0, 0, 0, 0, 0, ".4", false, false},
    {EXTRACT_CONVERT, FORMAT_4, OPT_SPANNED, 0, 0, 0, 0, 0, ".4s", false, false},
    {EXTRACT_CONVERT, FORMAT_4, OPT_SPANNED, 0, 20, 0, 0, 0, ".4s20", false, false},
    {EXTRACT_CONVERT, FORMAT_V, 0, 0, 0, 0, 0, 0, ".v", false, false},
    {EXTRACT_CONVERT, FORMAT_V, OPT_BLOCKED | OPT_ASCII, 0, 0, 0, 0, 0, ".vb", false, false},
    {EXTRACT_CONVERT, FORMAT_V, OPT_SPANNED, 0, 30, 0, 0, 0, ".vs", false, false},
    {EXTRACT_CONVERT, FORMAT_V, OPT_BLOCKED | OPT_SPANNED, 0, 9, 0, 0, 0, ".vbs", false, false},
    {EXTRACT_DELINK, 0, 0, 0, 0, 0, 0, 0, ".obj", false, false},
    {EXTRACT_CONVERT, FORMAT_2E, 0, 0, 0, 0, 0, 0, ".sel", false, false, true, false},
    {EXTRACT_TEXT, 0, 0, 0, 0, 0, 0, 0, ".skip", true, true, false, true},
    {EXTRACT_RELINK, 0, 0, 0, 0, 0, 0, 0, ".xmi", true, false},
    {EXTRACT_RELINK, 0, 0, 0, 0, 0, 0, 0, ".lm", false, true, true, false, "all.map"},
    {EXTRACT_RELINK, 0, 0, 0, 0, 0, 0, 0, ".rl", true, false, false, true, "&m.map"},
};


std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Every second name of the directory as a user would type it, in lower case, and one
// that is not there when the directory ends on an even count.
std::vector<std::string> selectedNames(XmitFile& file, std::uint32_t dataSetNumber) {
    std::vector<std::string> names;
    const Result<const DataSetEntry*> read = file.directory(dataSetNumber);
    if (read.failed()) return names;
    const DataSetEntry* entry = read.value();
    for (std::size_t i = 0; i < entry->directory.size(); i += 2) {
        std::string name;
        for (std::size_t k = 0; k < 8 && entry->directory[i].name()[k] > 0x40; ++k) {
            char c = static_cast<char>(defaultTranslationTables().ebcdicToAscii[entry->directory[i].name()[k]]);
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            name.push_back(c);
        }
        names.push_back(name);
    }
    if (entry->directory.size() % 2 == 0) names.push_back("nosuch#");
    return names;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// A target must be a file directly in the output folder.
void checkTarget(const fuzz::Workspace& workspace, const char* target) {
    if (target == nullptr) fuzz::finding("a target was announced without a file name");
    const std::string& out = workspace.outputDirectory();
    const std::string path(target);
    if (path.size() <= out.size() + 1 || path.compare(0, out.size(), out) != 0 || path[out.size()] != '/')
        fuzz::finding("a target lies outside the output folder", path);
    const std::string name = path.substr(out.size() + 1);
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        fuzz::finding("a target is not a plain name in the output folder", path);
}

// What a relink leaves: no work file after a member, and a binder that was handed what
// a binder expects (the fake binder ends with 99 when it was not) and could be started.
void checkRelink(const ExtractRequest& r, const BinderWorkFiles& work) {
    if (exists(work.deck()) || exists(work.parameters())) fuzz::finding("a binder work file was left");
    const std::string message = r.message != nullptr ? r.message : "";
    if (message.find("exit status 00006300") != std::string::npos)
        fuzz::finding("the binder was handed a wrong parameter file or deck");
    if (message.find("exit status") != std::string::npos && message.find("exit status 00001500") == std::string::npos)
        fuzz::finding("the binder could not be started or ended abnormally", message);
}

std::string fileContent(const std::string& path) {
    std::string content;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return content;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) content.append(chunk, n);
    std::fclose(f);
    return content;
}

// A delink output is what a binder can read: the independent card reader of the tests
// finds nothing wrong with it.
void checkDeck(const std::string& path, const std::string& content) {
    const std::vector<std::uint8_t> bytes(content.begin(), content.end());
    const std::vector<std::string> problems = deck_reader::checkDeckFile(deck_reader::readDeckFile(bytes));
    if (!problems.empty()) fuzz::finding("a delink output breaks the deck contract", path + ": " + problems[0]);
}

void note(std::string& trace, ExtractStatus status, const ExtractRequest& r) {
    trace += std::to_string(status) + " " + std::to_string(r.returnCode) + " " + std::to_string(r.recordCount) + " " +
             (r.fileName != nullptr ? r.fileName : "-") + " " + r.memberName + " " +
             (r.message != nullptr ? r.message : "-") + "\n";
}

// Runs one extract and returns what it did: its events and the files it left, with their
// contents when `withContents` (only the extract that is run twice needs them).
std::string runCase(XmitFile& file, std::uint32_t dataSetNumber, const ExtractCase& c, std::size_t callLimit,
                    bool withContents) {
    // The process's, as a run's: made on the first relink, kept for the others.
    static BinderWorkFiles workFiles;
    const fuzz::Workspace& workspace = fuzz::Workspace::instance();
    const bool pds = file.dataSets()[dataSetNumber - 1].type == TYPE_PDS;
    const std::string folder = c.viaDirectory ? std::string("&D/a/b/out/") : workspace.outputDirectory() + "/";
    const std::string outputPath = pds ? folder + (c.upperCase ? "&M" : "&m") + c.suffix
                                       : folder + "seq" + (c.suffix[0] != '\0' ? c.suffix : ".out");

    std::vector<std::string> names;
    std::vector<char*> namePointers;
    if (c.select && pds) {
        names = selectedNames(file, dataSetNumber);
        for (std::string& name : names) namePointers.push_back(name.data());
    }

    ExtractRequest request{};
    fuzz::setUpExtractRequest(request, c, outputPath, dataSetNumber);
    request.memberNames = namePointers.empty() ? nullptr : namePointers.data();
    request.memberCount = static_cast<std::uint32_t>(namePointers.size());
    const bool relink = c.type == EXTRACT_RELINK;
    const std::string listingPath = c.listing != nullptr ? workspace.outputDirectory() + "/" + c.listing : "";
    if (relink) {
        request.listingPath = c.listing != nullptr ? listingPath.c_str() : nullptr;
        request.binderParameters = "MAP";
        request.programPath = OPL_FAKE_BINDER_DIR "/opl";
        request.binderWorkFiles = &workFiles;
    }

    std::set<std::string> written;
    std::string announced;
    bool pending = false;  // the announced target was answered with proceed and not yet written
    std::uint32_t membersWritten = 0;
    std::size_t calls = 0;
    std::size_t targets = 0;
    std::string trace;
    ExtractStatus status = extractDataSet(proceed, &file, &request);
    for (;;) {
        note(trace, status, request);
        if (++calls > callLimit) fuzz::finding("the extract does not come to an end");
        if (status == finished) break;
        ExtractAction answer = proceed;
        switch (status) {
            case targetNew:
            case targetExists:
                checkTarget(workspace, request.fileName);
                announced = request.fileName;
                if ((status == targetExists) != exists(announced))
                    fuzz::finding("a target was announced as new or existing the wrong way round", announced);
                if (!names.empty() && pds) {
                    const std::string member = upperCase(request.memberName);
                    bool selected = false;
                    for (const std::string& name : names) selected = selected || upperCase(name).rfind(member, 0) == 0;
                    if (member.empty() || !selected) fuzz::finding("a member was announced that was not selected", member);
                }
                if (c.skipSome && ++targets % 2 == 0) {
                    answer = skip;
                    if (exists(announced) && written.count(announced) == 0)
                        fuzz::finding("a skipped target is there but was never written", announced);
                } else {
                    pending = true;
                }
                break;
            case memberWritten:
                if (!pending || request.fileName == nullptr || announced != request.fileName)
                    fuzz::finding("a member was written that was not announced");
                if (!isRegularFile(announced)) fuzz::finding("a written member's file is missing", announced);
                written.insert(announced);
                ++membersWritten;
                pending = false;
                break;
            case memberMessage:
                // A relinked member counts as written; the fake binder writes no file.
                if (relink && pending && request.message != nullptr &&
                    std::string(request.message).find(" relinked, binder return code = ") != std::string::npos)
                    ++membersWritten;
                if (relink) checkRelink(request, workFiles);
                pending = false;
                break;
            default:
                fuzz::finding("the extract returned an unknown status");
        }
        status = extractDataSet(answer, nullptr, &request);
    }
    if (relink) checkRelink(request, workFiles);
    if (request.message == nullptr) {
        // A sequential data set is written by the call that finishes.
        if (pending && !pds) {
            if (!isRegularFile(announced)) fuzz::finding("the written data set's file is missing", announced);
            written.insert(announced);
        }
    } else if (pending && request.returnCode != RC_OK && exists(announced)) {
        // Unless it existed before; every target starts out new here except a replaced one.
        if (written.count(announced) == 0) fuzz::finding("a failed extract left its file", announced);
    }
    if (pds && request.filesCreated + request.filesReplaced != membersWritten)
        fuzz::finding("the file counters differ from the members written");
    // An extract that has ended takes nothing but stop.
    if (request.state) {
        if (extractDataSet(proceed, nullptr, &request) != finished || request.returnCode != RC_DAMAGED ||
            request.message == nullptr || std::string(request.message) != "Internal error: restart not allowed")
            fuzz::finding("an ended extract was restarted");
    }

    extractDataSet(stop, nullptr, &request);
    if (request.state) fuzz::finding("stop left the extract state");
    note(trace, finished, request);
    trace += std::to_string(request.filesCreated) + " " + std::to_string(request.filesReplaced) + " " +
             std::to_string(request.filesSkipped) + "\n";

    // The output folder is emptied as it is listed; what is left elsewhere is found
    // without walking the files of this extract again.
    std::map<std::string, std::string> contents;
    if (withContents || c.type == EXTRACT_DELINK)
        for (const std::string& path : workspace.outputFiles()) contents[path] = fileContent(path);
    for (const std::string& path : workspace.takeOutputFiles()) {
        if (written.count(path) == 0) fuzz::finding("a file was left that was not reported as written", path);
        if (c.type == EXTRACT_DELINK) checkDeck(path, contents[path]);
        trace += path + "\n";
        if (withContents) trace += contents[path] + "\n";
    }
    for (const std::string& path : workspace.strayEntriesIfChanged())
        fuzz::finding("a file was left outside the output folder", path);
    return trace;
}

// Under libFuzzer (OPL_FUZZ_SUBSET) an input runs the first case, a window of the others
// chosen by the input's bytes, and the first case again: every case is reached across the
// inputs at a fraction of the cost per run. The replay of the corpus in the test suite
// runs them all.
#ifdef OPL_FUZZ_SUBSET
constexpr std::size_t OTHER_CASES_PER_RUN = 6;
#else
constexpr std::size_t OTHER_CASES_PER_RUN = std::size(CASES) - 1;
#endif

std::vector<const ExtractCase*> casesFor(const std::uint8_t* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    constexpr std::size_t others = std::size(CASES) - 1;
    std::vector<const ExtractCase*> cases = {&CASES[0]};
    for (std::size_t k = 0; k < std::min(OTHER_CASES_PER_RUN, others); ++k) cases.push_back(&CASES[1 + (hash + k) % others]);
    return cases;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto file = fuzz::openInput(data, size);
    if (file != nullptr) {
        // Every call reads at least one logical record of at least one byte.
        const std::size_t callLimit = 2 * size + 16;
        const std::uint32_t last = std::min<std::uint32_t>(file->dataSetCount(), MAX_DATA_SETS);
        for (std::uint32_t n = 1; n <= last && n <= file->dataSets().size(); ++n) {
            std::string first;
            for (const ExtractCase* c : casesFor(data, size)) {
                const bool compared = c == &CASES[0];
                std::string trace = runCase(*file, n, *c, callLimit, compared);
                if (compared) first = std::move(trace);
            }
            // Nothing an extract leaves in the process changes the next one.
            if (runCase(*file, n, CASES[0], callLimit, true) != first)
                fuzz::finding("the same extract did something else after the others");
        }
    }
    return 0;
}
