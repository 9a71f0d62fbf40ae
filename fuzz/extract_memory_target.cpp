// Fuzz target: extract every data set with every extract type but relink (whose binder
// needs files) and a range of output formats into memory: the engine's files go to a
// memory sink, nothing is created, so a run costs the decoding and the formatting alone.
// After each extract it checks what the engine promised about the files it made: one
// finished file for each member handed out as written and for a sequential data set
// written, under the name announced, none left half made, the counters as the files,
// every delink output a deck a binder can read, and nothing on disk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "deck_reader.h"
#include "extract/extract_request.h"
#include "extract_case.h"
#include "fuzz_workspace.h"
#include "output/memory_sink.h"
#include "xmit/xmit_file.h"

namespace {

using namespace opl;

constexpr std::uint32_t MAX_DATA_SETS = 8;

struct MemoryCase {
    std::uint32_t type;
    std::uint32_t format;
    std::uint8_t options;
    std::uint32_t recordLength;
    std::uint32_t blockSize;
    std::uint32_t lineEnd;
    std::uint8_t tabWidth;
    std::uint8_t padChar;
    const char* suffix;
    bool skipSome = false;  // every second target is answered with skip
};

// Each output form, and the formats and options that change how records are framed or
// made into lines.
constexpr MemoryCase CASES[] = {
    {EXTRACT_TEXT, 0, 0, 0, 0, LINE_END_DEFAULT, 0, 0, ".txt"},
    {EXTRACT_TEXT, 0, OPT_STRIP | OPT_TRUNCATE, 40, 0, LINE_END_DOS, 8, 0, ".t8"},
    {EXTRACT_TEXT, 0, 0, 0, 0, LINE_END_CR, 4, 0, ".t4", true},
    {EXTRACT_DUMP, 0, 0, 0, 0, LINE_END_DEFAULT, 0, 0, ".dump"},
    {EXTRACT_DUMP, 0, 0, 67, 0, LINE_END_DOS, 0, 0, ".d67"},
    {EXTRACT_TOS, 0, OPT_ASCII, 0, 0, 0, 0, 0, ".tos"},
    {EXTRACT_IBM, 0, 0, 0, 0, 0, 0, 0, ".ibm"},
    {EXTRACT_CONVERT, FORMAT_F, OPT_STRIP | OPT_ASCII | OPT_TRUNCATE, 0, 0, 0, 0, 0x40, ".f"},
    {EXTRACT_CONVERT, FORMAT_F, OPT_TRUNCATE, 10, 0, 0, 0, 0x00, ".f10"},
    {EXTRACT_CONVERT, FORMAT_NONE, 0, 0, 0, 0, 0, 0, ".0"},
    {EXTRACT_CONVERT, FORMAT_2E, OPT_ASCII | OPT_STRIP, 0, 0, 0, 0, 0x40, ".2e"},
    {EXTRACT_CONVERT, FORMAT_2I, 0, 0, 0, 0, 0, 0, ".2i"},
    {EXTRACT_CONVERT, FORMAT_4, OPT_SPANNED, 0, 20, 0, 0, 0, ".4s20"},
    {EXTRACT_CONVERT, FORMAT_V, OPT_BLOCKED | OPT_ASCII, 0, 0, 0, 0, 0, ".vb"},
    {EXTRACT_CONVERT, FORMAT_V, OPT_BLOCKED | OPT_SPANNED, 0, 9, 0, 0, 0, ".vbs"},
    {EXTRACT_DELINK, 0, 0, 0, 0, 0, 0, 0, ".obj"},
};

void checkDeck(const MemorySink::File& file) {
    const std::vector<std::string> problems = deck_reader::checkDeckFile(deck_reader::readDeckFile(file.bytes));
    if (!problems.empty()) fuzz::finding("a delink output breaks the deck contract", file.path + ": " + problems[0]);
}

void runCase(XmitFile& file, std::uint32_t dataSetNumber, const MemoryCase& c, std::size_t callLimit,
             MemorySink& sink) {
    const fuzz::Workspace& workspace = fuzz::Workspace::instance();
    const bool pds = file.dataSets()[dataSetNumber - 1].type == TYPE_PDS;
    const std::string outputPath = workspace.outputDirectory() + "/" + (pds ? "&m" : "seq") + c.suffix;

    sink.clear();
    ExtractRequest request{};
    fuzz::setUpExtractRequest(request, c, outputPath, dataSetNumber);
    request.outputSink = &sink;

    std::string announced;
    bool pending = false;
    std::size_t membersWritten = 0;
    std::size_t calls = 0;
    std::size_t targets = 0;
    ExtractStatus status = extractDataSet(proceed, &file, &request);
    for (;;) {
        if (++calls > callLimit) fuzz::finding("the extract does not come to an end");
        if (sink.fileOpen()) fuzz::finding("a file was left open between two calls");
        if (status == finished) break;
        ExtractAction answer = proceed;
        switch (status) {
            case targetNew:
            case targetExists:
                if (request.fileName == nullptr) fuzz::finding("a target was announced without a file name");
                announced = request.fileName;
                if (c.skipSome && ++targets % 2 == 0) {
                    answer = skip;
                } else {
                    pending = true;
                }
                break;
            case memberWritten:
                if (!pending || request.fileName == nullptr || announced != request.fileName)
                    fuzz::finding("a member was written that was not announced");
                ++membersWritten;
                if (sink.files().size() != membersWritten || sink.files().back().path != announced)
                    fuzz::finding("a member handed out as written has no finished file", announced);
                pending = false;
                break;
            case memberMessage:
                pending = false;
                break;
            default:
                fuzz::finding("the extract returned an unknown status");
        }
        status = extractDataSet(answer, nullptr, &request);
    }
    // A sequential data set is written by the call that finishes; a failed one has no file.
    const bool dataSetWritten = !pds && pending && request.message == nullptr;
    if (sink.files().size() != membersWritten + (dataSetWritten ? 1 : 0))
        fuzz::finding("the files made differ from those handed out as written");
    if (dataSetWritten && sink.files().back().path != announced)
        fuzz::finding("the written data set's file has another name", announced);
    if (request.filesCreated + request.filesReplaced != sink.files().size())
        fuzz::finding("the file counters differ from the files made");
    extractDataSet(stop, nullptr, &request);
    if (request.state) fuzz::finding("stop left the extract state");
    if (c.type == EXTRACT_DELINK)
        for (const MemorySink::File& made : sink.files()) checkDeck(made);
}

// Under libFuzzer (OPL_FUZZ_SUBSET) an input runs a window of the cases chosen by its
// bytes; the replay of the corpus in the test suite runs them all.
#ifdef OPL_FUZZ_SUBSET
constexpr std::size_t CASES_PER_RUN = 6;
#else
constexpr std::size_t CASES_PER_RUN = std::size(CASES);
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto file = fuzz::openInput(data, size);
    if (file != nullptr) {
        std::uint32_t hash = 2166136261u;  // FNV-1a
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
        const std::size_t callLimit = 2 * size + 16;
        const std::uint32_t last = std::min<std::uint32_t>(file->dataSetCount(), MAX_DATA_SETS);
        MemorySink sink(fuzz::MAX_FILE_SIZE);
        for (std::uint32_t n = 1; n <= last && n <= file->dataSets().size(); ++n) {
            for (std::size_t k = 0; k < CASES_PER_RUN; ++k)
                runCase(*file, n, CASES[(hash + k) % std::size(CASES)], callLimit, sink);
        }
        // Nothing was written to disk.
        if (!fuzz::Workspace::instance().takeOutputFiles().empty()) fuzz::finding("an extract into memory made a file");
        for (const std::string& path : fuzz::Workspace::instance().strayEntriesIfChanged())
            fuzz::finding("an extract into memory left a file", path);
    }
    return 0;
}
