// Fuzz target: open a tape image, then tell what each file holds and read every record
// of it. The walk and the readers must agree: a file read to its end took as many blocks
// as the walk counted, no record is longer than its file allows, and every failure is
// damage with a message. Then the tape's files as the data sets -l and -e read: each
// directory, and each data set extracted as text into memory, to its end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "extract/extract_request.h"
#include "fuzz_workspace.h"
#include "output/memory_sink.h"
#include "tape/tape_file_content.h"
#include "tape/tape_image.h"
#include "tape/tape_record_reader.h"
#include "xmit/xmit_file.h"

namespace {

constexpr std::size_t MAX_FILES = 64;
constexpr std::size_t MAX_RECORDS = 200000;
constexpr std::uint32_t MAX_DATA_SETS = 8;

// The input as it stands: a tape image has no cards to pad.
bool writeImage(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

void checkFailure(const opl::Failure& failure, const char* where) {
    if (failure.severity != opl::RC_DAMAGED || failure.message.empty()) opl::fuzz::finding(where, failure.message);
}

// Each data set of the tape as text into memory: the extract must come to an end.
void extractDataSets(opl::TapeImage& image, std::size_t size) {
    using namespace opl;
    Result<std::unique_ptr<XmitFile>> view = XmitFile::openTape(image);
    if (view.failed()) {
        checkFailure(view.failureValue(), "the tape's data sets failed without damage");
        return;
    }
    XmitFile& file = *view.value();
    MemorySink sink(fuzz::MAX_FILE_SIZE);
    const std::size_t callLimit = 2 * size + 16;
    for (std::uint32_t n = 1; n <= file.dataSets().size() && n <= MAX_DATA_SETS; ++n) {
        const Result<const DataSetEntry*> directory = file.directory(n);
        const bool pds = directory.ok() && directory.value()->type == TYPE_PDS;
        const std::string outputPath = fuzz::Workspace::instance().outputDirectory() + (pds ? "/&m.txt" : "/seq.txt");
        sink.clear();
        ExtractRequest request{};
        request.outputPath = outputPath.c_str();
        request.dataSetNumber = n;
        request.extractType = EXTRACT_TEXT;
        request.outputSink = &sink;
        std::size_t calls = 0;
        for (ExtractStatus status = extractDataSet(proceed, &file, &request); status != finished;
             status = extractDataSet(proceed, nullptr, &request))
            if (++calls > callLimit) fuzz::finding("the extract of a tape's data set does not come to an end");
        extractDataSet(stop, nullptr, &request);
        if (request.state) fuzz::finding("stop left the extract state");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace opl;
    const std::string path = fuzz::Workspace::instance().root() + "/input.aws";
    if (!writeImage(path, data, size)) fuzz::finding("the input could not be written");
    Result<std::unique_ptr<TapeImage>> opened = TapeImage::open(path);
    if (opened.failed()) {
        checkFailure(opened.failureValue(), "a failed open is not damage with a message");
        return 0;
    }
    TapeImage& image = *opened.value();
    // Half the inputs read their compressed blocks ahead on a thread, as an extract with
    // writer threads does: the same records and failures are due either way.
    image.setInflateAhead((size & 1) != 0);
    for (const Failure& warning : image.warnings())
        if (warning.severity != RC_WARNING || warning.message.empty()) fuzz::finding("a warning that is no warning");
    std::size_t files = 0;
    for (const TapeFile& file : image.files()) {
        if (++files > MAX_FILES) break;
        Result<TapeContent> content = identifyTapeFile(image, file);
        if (content.failed()) checkFailure(content.failureValue(), "identifying a file failed without damage");
        const std::size_t limit = file.recordFormat == 'V' && file.spanned
                                      ? (file.recordLength > 4 ? file.recordLength - 4 : MAX_TAPE_SPANNED_RECORD)
                                      : tapeFileBlockLimit(file);
        TapeRecordReader reader(image, file);
        for (std::size_t n = 0; n < MAX_RECORDS; ++n) {
            Result<TapeRecord> record = reader.next();
            if (record.failed()) {
                checkFailure(record.failureValue(), "reading a record failed without damage");
                if (reader.next().message() != record.message()) fuzz::finding("a failure not given again");
                break;
            }
            if (record.value().endOfFile) {
                if (reader.blocksRead() != file.blocksRead)
                    fuzz::finding("the reader took another number of blocks than the walk counted");
                if (!reader.next().value().endOfFile) fuzz::finding("the end not given again");
                break;
            }
            if (record.value().data.size() > limit) fuzz::finding("a record longer than its file allows");
        }
    }
    extractDataSets(image, size);
    return 0;
}
