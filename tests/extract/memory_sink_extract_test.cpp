// An extract into a memory sink: the events and the counters of an extract to disk, the
// files' bytes as they would be on disk, and nothing created. What a member that fails
// would have left is not among the files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <ostream>
#include <string>
#include <vector>

#include "extract_fixture.h"
#include "output/memory_sink.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// Runs each case twice over one open input, first to a folder on disk and then into a MemorySink,
// and requires both runs to agree. openInput builds the data set, requestFor turns a case into a
// request, and driveExtract returns the events, after which the counters are read from the
// request. Events are matched by index, files by name and bytes. A further test gives the sink a
// limit of 100 and checks how the extract ends.
struct MemoryCase {
    const char* name;
    std::uint32_t type;
    std::uint32_t format;
    std::uint8_t options;
    std::uint32_t recordLength;
    bool sequential;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

// The limit test at the end takes CASES[2], convertF, by position, so a row added above it changes
// what that test extracts.
const MemoryCase CASES[] = {
    {"text", EXTRACT_TEXT, 0, OPT_ASCII | OPT_STRIP, 0, false},
    {"dump", EXTRACT_DUMP, 0, 0, 0, false},
    {"convertF", EXTRACT_CONVERT, FORMAT_F, 0, 0, false},
    {"convertVB", EXTRACT_CONVERT, FORMAT_V, OPT_BLOCKED, 0, false},
    {"tooLong", EXTRACT_CONVERT, FORMAT_F, 0, 5, false},  // the first member fails: nothing of it stays
    {"sequentialText", EXTRACT_TEXT, 0, OPT_ASCII, 0, true},
    {"sequentialVB", EXTRACT_CONVERT, FORMAT_V, OPT_BLOCKED, 0, true},
};

class MemorySinkExtract : public ::testing::TestWithParam<MemoryCase> {};

// ALPHA comes first and has the longest lines, so it is the member that fails under tooLong:
// "//ALPHA JOB" has 11 characters against a record length of 5. BETA's empty middle line puts a
// record without text through the other library cases.
std::unique_ptr<XmitFile> openInput(const TempDir& dir, bool sequential) {
    if (sequential)
        return openSpec(dir, oneDataSet(rawSequential(RECFM_F | RECFM_B, 80, 800,
                                                      {ebcdic("FIRST LINE"), ebcdic("SECOND LINE")})));
    PdsSpec pds = pdsSpec("USER1.SOURCE");
    pds.members = {textMember("ALPHA", {"//ALPHA JOB", "//S1 EXEC PGM=IEFBR14"}),
                   textMember("BETA", {"HELLO", "", "WORLD"}), textMember("GAMMA", {"G"})};
    return openPds(dir, pds);
}

// The request gets only the pointer from c_str(), so outputPath must outlive it unchanged. The
// callers keep each pattern in a named string for this; a temporary would leave the pointer
// dangling.
ExtractRequest requestFor(const MemoryCase& c, const std::string& outputPath) {
    ExtractRequest request{};
    request.outputPath = outputPath.c_str();
    request.dataSetNumber = 1;
    request.extractType = c.type;
    request.outputFormat = c.format;
    request.options = c.options;
    request.recordLength = c.recordLength;
    return request;
}

TEST_P(MemorySinkExtract, SameEventsAndBytesAsOnDiskAndNoFile) {
    const MemoryCase& c = GetParam();
    TempDir dir;
    // Both extracts use this one object, so the second has to give the same events although the
    // first has already read the input.
    auto file = openInput(dir, c.sequential);
    const std::string onDisk = dir.file("disk");
    const std::string inMemory = dir.file("memory");
    ASSERT_EQ(::mkdir(onDisk.c_str(), 0700), 0);
    // The folder exists so that a file written to disk by mistake would succeed and show up in the
    // listing at the end.
    ASSERT_EQ(::mkdir(inMemory.c_str(), 0700), 0);
    const std::string name = c.sequential ? "/seq.out" : "/&m.out";

    const std::string diskPattern = onDisk + name;
    ExtractRequest toDisk = requestFor(c, diskPattern);
    const std::vector<Event> diskEvents = driveExtract(*file, toDisk);

    MemorySink sink;
    const std::string memoryPattern = inMemory + name;
    ExtractRequest toMemory = requestFor(c, memoryPattern);
    toMemory.outputSink = &sink;
    std::vector<Event> memoryEvents = driveExtract(*file, toMemory);

    // The same events but for the folder in the names.
    ASSERT_EQ(memoryEvents.size(), diskEvents.size());
    for (std::size_t i = 0; i < diskEvents.size(); ++i) {
        std::string expected = diskEvents[i].fileName;
        // Only a name that begins with the disk folder is rewritten, such as disk/alpha.out to
        // memory/alpha.out below the temporary folder; others are compared as they are.
        if (expected.rfind(onDisk, 0) == 0) expected = inMemory + expected.substr(onDisk.size());
        EXPECT_EQ(memoryEvents[i].fileName, expected) << i;
        EXPECT_EQ(memoryEvents[i].status, diskEvents[i].status) << i;
        EXPECT_EQ(memoryEvents[i].memberName, diskEvents[i].memberName) << i;
        EXPECT_EQ(memoryEvents[i].message, diskEvents[i].message) << i;
        EXPECT_EQ(memoryEvents[i].recordCount, diskEvents[i].recordCount) << i;
        EXPECT_EQ(memoryEvents[i].returnCode, diskEvents[i].returnCode) << i;
    }
    EXPECT_EQ(toMemory.filesCreated, toDisk.filesCreated);
    EXPECT_EQ(toMemory.filesSkipped, toDisk.filesSkipped);

    // The files on disk, in the order they were written, are the sink's.
    const std::vector<std::string> written = listDirectory(onDisk);
    ASSERT_EQ(sink.files().size(), written.size());
    // Equal counts would also hold if both runs kept a partial file, so this case pins the count
    // to zero.
    if (std::string(c.name) == "tooLong") {
        EXPECT_TRUE(written.empty());
    }
    for (const MemorySink::File& made : sink.files()) {
        ASSERT_EQ(made.path.rfind(inMemory + "/", 0), 0u) << made.path;
        const std::string base = made.path.substr(inMemory.size());
        EXPECT_EQ(made.bytes, readBytes(onDisk + base)) << base;
    }
    EXPECT_FALSE(sink.fileOpen());
    EXPECT_EQ(listDirectory(inMemory), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, MemorySinkExtract, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

// A file larger than the sink takes fails as a file too large for the file system would,
// and nothing is created for it.
TEST(MemorySinkExtract, FileBeyondTheLimitFailsAsTooLarge) {
    TempDir dir;
    auto file = openInput(dir, false);
    const std::string out = dir.file("memory");
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    MemorySink sink(100);
    const std::string pattern = out + "/&m.out";
    ExtractRequest request = requestFor(CASES[2], pattern);
    request.outputSink = &sink;
    const std::vector<Event> events = driveExtract(*file, request);
    // Has to stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().status, finished);
    EXPECT_EQ(events.back().message, std::strerror(EFBIG));
    EXPECT_EQ(events.back().returnCode, RC_REFUSED);
    EXPECT_TRUE(sink.files().empty());
    EXPECT_EQ(listDirectory(out), std::vector<std::string>{});
}

}  // namespace
}  // namespace opl
