// Every member of the real libraries in ../shared/samples extracts without error and
// with the record counts that the data holds. The expected counts come from
// tools/count_member_records.py, which reads the raw bytes on its own.
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// Extracts the sample files through repeated extractDataSet calls and compares the results with
// counts listed in a text file. The main test takes the list for its sample, then alternates a
// call that announces a member's target with one that writes it, checking name, count and output
// size as it goes. Variable output is counted by an independent walk over its descriptors. Further
// tests cover a load library whose blocks exceed the default record length and a sequential data
// set packed into one logical record. A test is skipped when its sample is not present.
struct MemberCount {
    std::string name;
    std::uint32_t records = 0;
    std::uint32_t blocks = 0;
    std::uint32_t largestBlock = 0;
    std::uint64_t blockBytes = 0;
};

// Members of each sample in unload order.
std::map<std::string, std::vector<MemberCount>> expectedCounts() {
    std::map<std::string, std::vector<MemberCount>> out;
    // A list that cannot be opened gives an empty map, which the test reports as missing counts.
    std::ifstream in(std::string(OPL_SOURCE_DIR) + "/tests/extract/sample_record_counts.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file;
        MemberCount m;
        // The blank-separated fields must stand in this order. A line that ends early leaves the
        // remaining counts at 0.
        fields >> file >> m.name >> m.records >> m.blocks >> m.largestBlock >> m.blockBytes;
        // Keeps the order of the lines. The test matches members by position, so the lines of one
        // sample must follow its unload order.
        out[file].push_back(m);
    }
    return out;
}

struct SampleCase {
    const char* sample;
    std::uint32_t type;
    std::uint32_t format;
    std::uint8_t options;
    std::uint32_t recordLength;  // 0: the default
    // Set where the size follows from the record count: 80 for the fixed samples, and 251 for the
    // variable one converted to FORMAT_F, which is 255 less the 4-byte descriptor.
    std::uint32_t bytesPerRecord;  // fixed output record size; 0: not fixed
    bool sizeIsBlockBytes;         // format 0 of whole blocks: the file holds the block bytes
};

// The load library row asks for 32760 because the default length is too short for its blocks.
const SampleCase CASES[] = {
    {"pds-fb80.xmi", EXTRACT_IBM, 0, 0, 0, 80, false},
    {"pds-jcl.xmi", EXTRACT_IBM, 0, 0, 0, 80, false},
    {"pds-clist.xmi", EXTRACT_IBM, 0, 0, 0, 80, false},
    {"pds-vb255.xmi", EXTRACT_IBM, 0, 0, 0, 0, false},
    {"pds-fb80.xmi", EXTRACT_CONVERT, FORMAT_F, 0, 0, 80, false},
    {"pds-jcl.xmi", EXTRACT_CONVERT, FORMAT_F, 0, 0, 80, false},
    {"pds-clist.xmi", EXTRACT_CONVERT, FORMAT_F, 0, 0, 80, false},
    {"pds-vb255.xmi", EXTRACT_CONVERT, FORMAT_F, 0, 0, 251, false},
    {"pds-fb80.xmi", EXTRACT_CONVERT, FORMAT_V, OPT_BLOCKED, 0, 0, false},
    {"pds-jcl.xmi", EXTRACT_CONVERT, FORMAT_V, OPT_BLOCKED, 0, 0, false},
    {"pds-clist.xmi", EXTRACT_CONVERT, FORMAT_V, OPT_BLOCKED, 0, 0, false},
    {"pds-vb255.xmi", EXTRACT_CONVERT, FORMAT_V, OPT_BLOCKED, 0, 0, false},
    {"loadlib-rpf.xmi", EXTRACT_CONVERT, FORMAT_NONE, 0, 32760, 0, true},
};

// Records in a vb file: walks its BDWs and RDWs.
std::uint32_t variableRecords(const Bytes& file, std::uint32_t blockSize) {
    std::uint32_t records = 0;
    for (std::size_t at = 0; at + 4 <= file.size();) {
        // Lengths are big-endian and include their own 4-byte descriptor. For example, 38 records
        // of 84 bytes make a block of 4 + 38 * 84 = 3196.
        const std::size_t block = (std::size_t{file[at]} << 8) | file[at + 1];
        // The smallest block is a block descriptor and a record descriptor, 4 + 4. The lower bound
        // also keeps the walk moving forward. The value returned on bad framing is far above any
        // real count, so the caller's comparison fails.
        if (block < 8 || block > blockSize || at + block > file.size()) return 0xFFFFFFFF;
        for (std::size_t r = at + 4; r < at + block;) {
            const std::size_t n = (std::size_t{file[r]} << 8) | file[r + 1];
            // At least one data byte must follow the record descriptor, and a record may not run
            // past its block.
            if (n < 5 || r + n > at + block) return 0xFFFFFFFF;
            ++records;
            r += n;
        }
        at += block;
    }
    return records;
}

class SampleExtract : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleExtract, AllMembers) {
    const SampleCase& c = GetParam();
    const std::string path = samplePath(c.sample);
    if (path.empty()) GTEST_SKIP() << "samples not present";
    const auto counts = expectedCounts();
    ASSERT_TRUE(counts.count(c.sample)) << "no counts for " << c.sample;
    const std::vector<MemberCount>& expected = counts.at(c.sample);

    TempDir dir;
    auto opened = XmitFile::open(path);
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto file = std::move(opened).value();
    // The program puts the member name in place of &M, so each member gets a file of its own that
    // can be read back by name.
    const std::string pattern = dir.file("&M");
    ExtractRequest r;
    r.extractType = c.type;
    r.outputFormat = c.format;
    r.options = c.options;
    r.recordLength = c.recordLength;
    r.dataSetNumber = 1;
    r.outputPath = pattern.c_str();

    std::size_t member = 0;
    std::uint64_t total = 0;
    ExtractStatus status = extractDataSet(proceed, file.get(), &r);
    while (status != finished) {
        ASSERT_TRUE(status == targetNew) << text(r.message);
        // Stops before indexing when the extract announces more members than are listed; too few
        // are caught after the loop.
        ASSERT_LT(member, expected.size());
        const MemberCount& m = expected[member];
        EXPECT_EQ(std::string(r.memberName), m.name);
        // Only the first call is given the file; later ones continue from the state held in the
        // request.
        status = extractDataSet(proceed, nullptr, &r);
        ASSERT_EQ(status, memberWritten) << m.name << ": " << text(r.message);
        // While members are being written this is the count of the current one. With FORMAT_NONE
        // on the load library each block counts as one record.
        EXPECT_EQ(r.recordCount, c.sizeIsBlockBytes ? m.blocks : m.records) << m.name;
        const Bytes out = readBytes(dir.file(m.name));
        if (c.bytesPerRecord != 0) {
            EXPECT_EQ(out.size(), std::size_t{m.records} * c.bytesPerRecord) << m.name;
        }
        if (c.sizeIsBlockBytes) {
            EXPECT_EQ(out.size(), m.blockBytes) << m.name;
        }
        // Tests the format the start settled on, not the row's: an ibm request on a variable data
        // set ends as FORMAT_V although the row says 0. The block size is likewise the one filled
        // in by the start.
        if (r.outputFormat == FORMAT_V) {
            EXPECT_EQ(variableRecords(out, r.blockSize), m.records) << m.name;
        }
        total += r.recordCount;
        ++member;
        status = extractDataSet(proceed, nullptr, &r);
    }
    EXPECT_EQ(r.returnCode, 0u) << text(r.message);
    EXPECT_EQ(member, expected.size());
    // On the final call the same field holds the sum over all members.
    EXPECT_EQ(r.recordCount, total);
    EXPECT_EQ(r.filesCreated, expected.size());
    extractDataSet(stop, nullptr, &r);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleExtract, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<SampleCase>& info) {
                             // Gives names such as pds_fb80 followed by type, format and options;
                             // gtest does not accept the dash. The record length is not included,
                             // so rows that differ in that alone would clash.
                             std::string name = info.param.sample;
                             name = name.substr(0, name.find('.')) + "_" + std::to_string(info.param.type) + "_" +
                                    std::to_string(info.param.format) + "_" + std::to_string(info.param.options);
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST(SampleExtract, LoadLibraryWithDefaultLengthIsTruncated) {
    // Its blocks are longer than its LRECL, so the default record length cannot hold them.
    const std::string path = samplePath("loadlib-rpf.xmi");
    if (path.empty()) GTEST_SKIP() << "samples not present";
    TempDir dir;
    Result<std::unique_ptr<XmitFile>> opened = XmitFile::open(path);
    ASSERT_TRUE(opened.ok()) << opened.message();
    XmitFile& file = *opened.value();
    const std::string pattern = dir.file("&M");
    ExtractRequest r;
    r.extractType = EXTRACT_CONVERT;
    r.outputFormat = FORMAT_NONE;
    r.dataSetNumber = 1;
    r.outputPath = pattern.c_str();
    // The last event is the failure, and the one before it still carries the name of the member
    // being written.
    const std::vector<Event> events = driveExtract(file, r);
    EXPECT_EQ(r.recordLength, 256u);
    EXPECT_EQ(events.back().status, finished);
    EXPECT_EQ(events.back().returnCode, 8u);
    EXPECT_EQ(events.back().message, "Record would be truncated");
    // The member that failed left no file behind; the ones before it are complete.
    const std::string failed = events[events.size() - 2].memberName;
    EXPECT_FALSE(fileExists(dir.file(failed)));
    // Equality shows that nothing else, such as a partial file, stays in the directory.
    EXPECT_EQ(listDirectory(dir.path()).size(), r.filesCreated);
}

}  // namespace
}  // namespace opl

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

TEST(SampleExtract, SequentialDataSetInOneLogicalRecord) {
    // The tool that wrote it put all 33 records of 80 bytes into one logical record.
    const std::string path = samplePath("seq-fb80.xmi");
    if (path.empty()) GTEST_SKIP() << "samples not present";
    struct Run {
        std::uint32_t type;
        std::uint32_t format;
        // 2640 is 33 * 80, long enough to take the whole logical record as one, so that run shows
        // the split does not depend on it.
        std::uint32_t recordLength;
        ReturnCode returnCode;
    };
    // It reads as 33 records of 80 bytes, whatever the output record length.
    for (const Run& run : {Run{EXTRACT_IBM, 0, 0, 0}, Run{EXTRACT_CONVERT, FORMAT_NONE, 0, 0},
                           Run{EXTRACT_CONVERT, FORMAT_NONE, 2640, 0}}) {
        TempDir dir;
        auto opened = XmitFile::open(path);
        ASSERT_TRUE(opened.ok()) << opened.message();
        auto file = std::move(opened).value();
        const std::string out = dir.file("seq.bin");
        ExtractRequest r;
        r.extractType = run.type;
        r.outputFormat = run.format;
        r.recordLength = run.recordLength;
        r.dataSetNumber = 1;
        r.outputPath = out.c_str();
        ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetNew);
        // A sequential data set has no memberWritten step: the call that writes the data also
        // finishes the extract.
        EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
        EXPECT_EQ(r.returnCode, run.returnCode);
        if (run.returnCode == 0) {
            EXPECT_EQ(r.recordCount, 33u);
            // FORMAT_NONE adds neither descriptors nor padding. If records were padded to a length
            // of 2640, the file would be 33 times as large.
            EXPECT_EQ(readBytes(out).size(), 2640u);
        } else {
            EXPECT_EQ(text(r.message), "Record would be truncated");
            EXPECT_FALSE(fileExists(out));
        }
        extractDataSet(stop, nullptr, &r);
    }
}

}  // namespace
}  // namespace opl
