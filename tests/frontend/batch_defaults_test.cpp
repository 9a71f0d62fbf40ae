/*
 * Runs opl with -defaults and standard input on the null device, and checks that extracts finish
 * without a question and leave the expected files, counts and messages. The fixture builds
 * transmitted files in a temporary folder and runs the program there, so relative output names
 * land beside the input. The format test calls defaultFormatIndex directly instead of starting the
 * program. The last test runs over a folder of sample files, compares the results with a table of
 * record counts, and is skipped when that folder is absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "frontend/batch_defaults.h"
#include "pds_builder.h"
#include "program_runner.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

// Clean runs compare standard error with this text for equality, so one extra warning fails them.
// The other test files spell out the same version text and have to change with it.
const std::string BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";

// Every run here has nothing on standard input: -defaults must not need it.
class BatchDefaultsTest : public ::testing::Test {
protected:
    // EXPECT_TRUE is used because GoogleTest's fatal ASSERT macros need a function that returns
    // void, and this one returns the path.
    std::string write(const XmitSpec& spec, const std::string& name = "f.xmi") {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(writeFile(path, buildXmit(spec)));
        return path;
    }
    // The arguments are taken by value, so putting -defaults in front leaves the caller's list
    // alone. In front it cannot be taken for the value of another option.
    RunResult run(std::vector<std::string> args) {
        RunSettings settings;
        settings.inputSource = InputSource::devNull;
        settings.workingDirectory = dir_.path();
        args.insert(args.begin(), "-defaults");
        return runOpl(args, settings);
    }
    TempDir dir_;
};

// The records end in 3, 0 and 2 blanks, so a missed strip shows in text output and an unwanted one
// shows in convert output.
const std::vector<std::string> PADDED = {"ONE   ", "TWO", "THREE  "};

// Gives the text expected after stripping: PADDED becomes "ONE\nTWO\nTHREE\n". A record of blanks
// alone would become an empty line.
std::string stripped(const std::vector<std::string>& records) {
    std::string text;
    for (std::string r : records) {
        while (!r.empty() && r.back() == ' ') r.pop_back();
        text += r + "\n";
    }
    return text;
}

TEST_F(BatchDefaultsTest, FirstDataSetThatIsNotMessagesAsStrippedText) {
    XmitSpec spec;
    // The messages come first and no -file is given, so the 3 records reported can only come from
    // the second data set.
    spec.dataSets.push_back(messageDataSet({"PLEASE RECEIVE"}));
    spec.dataSets.push_back(sequentialDataSet("A.B", RECFM_F | RECFM_B, 80, 3200, PADDED));
    const RunResult r = run({"-e", "-out", "o", write(spec)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, BANNER);
    EXPECT_EQ(r.out, "o created with 3 records\nFiles created:  1\nFiles replaced: 0\nFiles skipped:  0\n");
    EXPECT_EQ(readFileText(dir_.file("o")), stripped(PADDED));
}

// Binary records stay as they are: the data set's own format, its lengths, no translation or stripping.
TEST_F(BatchDefaultsTest, ConvertKeepsTheRecordsOfAVariableDataSet) {
    XmitSpec spec;
    spec.dataSets.push_back(sequentialDataSet("A.B", RECFM_V | RECFM_B, 255, 800, PADDED));
    const RunResult r = run({"-e", "-type", "convert", "-out", "o", write(spec)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('?'), std::string::npos) << r.out;
    // Builds the expected block by hand. Each record gets a 4-byte descriptor whose 2-byte length
    // counts the descriptor too: 6, 3 and 7 characters give 10, 7 and 11. The block descriptor
    // then counts itself as well: 28 + 4 = 32.
    Bytes records;
    for (const std::string& text : PADDED)
        records = concat({records, be(static_cast<std::uint32_t>(text.size() + 4), 2), be(0, 2), ebcdic(text)});
    const Bytes block = concat({be(static_cast<std::uint32_t>(records.size() + 4), 2), be(0, 2), records});
    EXPECT_EQ(readFileText(dir_.file("o")), std::string(block.begin(), block.end()));
}

// No type asks a question under -defaults, whether the engine then accepts the request or not.
TEST_F(BatchDefaultsTest, NoTypeAsksAQuestion) {
    XmitSpec spec;
    spec.dataSets.push_back(sequentialDataSet("A.B", RECFM_F | RECFM_B, 80, 3200, PADDED));
    const std::string f = write(spec);
    // delink and relink are refused with 12 for this sequential data set. The loop then also
    // requires that no output file exists.
    const struct {
        const char* type;
        int status;
    } cases[] = {{"text", 0}, {"dump", 0}, {"tos", 0}, {"ibm", 0}, {"convert", 0}, {"delink", 12}, {"relink", 12}};
    for (const auto& c : cases) {
        // Each type writes to its own name. With a shared name, later runs would find the file and
        // skip it under -defaults.
        const std::string out = std::string("o.") + c.type;
        const RunResult r = run({"-e", "-type", c.type, "-out", out, f});
        EXPECT_EQ(r.status, c.status) << c.type << r.err;
        EXPECT_EQ(r.out.find('?'), std::string::npos) << c.type << ": " << r.out;
        EXPECT_EQ(r.err.find("No answer"), std::string::npos) << c.type << ": " << r.err;
        EXPECT_EQ(fileExists(dir_.file(out)), c.status == 0) << c.type;
    }
    // The wide listing: lines of up to 120 characters.
    std::size_t longest = 0;
    // Reads the file that the "dump" case of the loop above has written.
    std::istringstream dump(readFileText(dir_.file("o.dump")));
    for (std::string line; std::getline(dump, line);) longest = std::max(longest, line.size());
    EXPECT_EQ(longest, 120u);
}

TEST_F(BatchDefaultsTest, ExistingFilesAreKeptUnlessReplaceIsGiven) {
    XmitSpec spec;
    spec.dataSets.push_back(sequentialDataSet("A.B", RECFM_F | RECFM_B, 80, 3200, PADDED));
    const std::string f = write(spec);
    // The file must exist before the first run, which then skips it and still ends with 0. The
    // second run meets the same file, and just the added -replace changes the outcome.
    ASSERT_TRUE(writeFile(dir_.file("o"), ebcdic("KEEP")));
    const RunResult kept = run({"-e", "-out", "o", f});
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.out, "o exists, skipped\nFiles created:  0\nFiles replaced: 0\nFiles skipped:  1\n");
    const RunResult replaced = run({"-e", "-replace", "-out", "o", f});
    EXPECT_EQ(replaced.status, 0);
    EXPECT_EQ(replaced.out, "o replaced with 3 records\nFiles created:  0\nFiles replaced: 1\nFiles skipped:  0\n");
    EXPECT_EQ(readFileText(dir_.file("o")), stripped(PADDED));
}

// -defaults never decides where files go.
TEST_F(BatchDefaultsTest, OutputPathHasNoDefault) {
    XmitSpec seq;
    seq.dataSets.push_back(sequentialDataSet("A.B", RECFM_F, 80, 80, {"X"}));
    PdsSpec pds = pdsSpec();
    pds.members = {textMember("ALPHA", {"A1"})};
    const std::string pdsPath = dir_.file("p.xmi");
    ASSERT_TRUE(writeFile(pdsPath, buildPdsXmit(pds)));
    // The question named in the message depends on the data set: a path for a sequential one, a
    // member pattern for a partitioned one. Both end with 16 before anything reaches standard
    // output.
    const struct {
        std::string file, question;
    } cases[] = {{write(seq), "Output file path name?"}, {pdsPath, "Output member path pattern?"}};
    for (const auto& c : cases) {
        const RunResult r = run({"-e", c.file});
        EXPECT_EQ(r.status, 16);
        EXPECT_EQ(r.err, BANNER + "No default for \"" + c.question + "\" (-defaults): give -out\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(BatchDefaultFormat, FollowsTheDataSet) {
    // The letters and the byte describe the same format: 0x90 is F (0x80) with B (0x10), 0x58 is V
    // (0x40) with B (0x10) and S (0x08), and 0xC0 is U.
    const struct {
        const char* letters;
        std::uint8_t recfm;
        const char* format;
    } cases[] = {{"FB", 0x90, "f"}, {"U", 0xC0, "0"}, {"V", 0x40, "v"}, {"VB", 0x50, "vb"},
                 {"VS", 0x48, "vs"}, {"VBS", 0x58, "vbs"}};
    // The order must match the numbering of defaultFormatIndex, as its result is used as the index
    // here: "FB" has to give 0 for "f", "U" has to give 5 for "0".
    const char* const names[] = {"f", "v", "vb", "vs", "vbs", "0", "2e", "2i", "4", "4s"};
    for (const auto& c : cases) {
        DataSetEntry d;
        d.recfm = c.letters;
        d.recfmByte = c.recfm;
        EXPECT_STREQ(names[defaultFormatIndex(d)], c.format) << c.letters;
    }
}

// ---- The real samples: one command each, nothing asked ----

// Records of each member with data, by sample file and lower-case member name.
std::map<std::string, std::map<std::string, std::size_t>> recordCounts() {
    std::map<std::string, std::map<std::string, std::size_t>> out;
    // If the table cannot be opened the map stays empty, and the samples test stops at its first
    // partitioned sample with "no record counts".
    std::ifstream in(std::string(OPL_SOURCE_DIR) + "/tests/extract/sample_record_counts.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, member;
        std::size_t records = 0;
        fields >> file >> member >> records;
        // The cast to unsigned char keeps a negative char away from tolower, which is undefined
        // for such values.
        for (char& c : member) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out[file][member] = records;
    }
    return out;
}

TEST(BatchDefaultsSamples, EverySampleRunsWithoutAQuestion) {
    const std::string folder = std::string(OPL_SHARED_DIR) + "/samples";
    if (!std::filesystem::exists(folder)) GTEST_SKIP() << "samples not present";
    const auto counts = recordCounts();
    std::size_t samples = 0;
    for (const std::string& name : listDirectory(folder)) {
        // The length is tested first: size() is unsigned, so size() - 4 would wrap for a shorter
        // name and substr would throw.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".xmi") continue;
        ++samples;
        // A fresh folder for each sample keeps files of an earlier one out of the directory
        // comparison below.
        TempDir dir;
        std::filesystem::create_directory(dir.file("out"));
        RunSettings settings;
        settings.inputSource = InputSource::devNull;
        settings.workingDirectory = dir.path();
        const std::string path = folder + "/" + name;
        // A summary run first finds out whether the sample is partitioned. The output name depends
        // on it: "&m" gives each member a file under its lower-case name, while a sequential data
        // set needs one fixed name.
        const bool partitioned = runOpl({"-s", path}, settings).out.find("Type:      PDS\n") != std::string::npos;
        const RunResult r = runOpl({"-e", "-defaults", "-all", "-out", partitioned ? "out/&m" : "out/seq", path},
                                   settings);
        EXPECT_EQ(r.out.find('?'), std::string::npos) << name << ": " << r.out;
        // Sequential samples are checked for status and output file alone; the record counts below
        // are looked up for partitioned ones.
        if (!partitioned) {
            EXPECT_EQ(r.status, 0) << name << r.err;
            EXPECT_TRUE(fileExists(dir.file("out/seq"))) << name;
            continue;
        }
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err, BANNER) << name;
        // Leaves the test here if the sample has no entry; counts.at(name) below would throw.
        ASSERT_TRUE(counts.count(name)) << "no record counts for " << name;
        const bool loadLibrary = name.rfind("loadlib", 0) == 0;
        std::vector<std::string> expected;
        // The map yields member names in ascending order, so expected is built sorted, which the
        // comparison with the directory listing relies on.
        for (const auto& [member, records] : counts.at(name)) {
            const std::string file = dir.file("out/" + member);
            if (loadLibrary) {
                // The load-module report, or a member refused with its reason on standard output.
                std::string upper = member;
                for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                const std::string refusal = path + " member " + upper + ": Extract of ";
                EXPECT_TRUE(fileExists(file) || r.out.find(refusal) != std::string::npos) << name << " " << member;
                // A refused member has no file and must not be expected in the listing.
                if (fileExists(file)) expected.push_back(member);
                continue;
            }
            expected.push_back(member);
            // Stripped text: no line ends in a blank, and every record gave at least one line.
            std::istringstream text(readFileText(file));
            // Lines are counted in the loop header, so empty lines count as well. The number may
            // exceed the record count but not fall below it.
            std::size_t lines = 0, blankEnds = 0;
            for (std::string line; std::getline(text, line); ++lines)
                if (!line.empty() && line.back() == ' ') ++blankEnds;
            EXPECT_GE(lines, records) << name << " " << member;
            EXPECT_EQ(blankEnds, 0u) << name << " " << member;
        }
        // Equality also catches files that no table entry accounts for.
        EXPECT_EQ(listDirectory(dir.file("out")), expected) << name;
    }
    // Without this, a folder holding no .xmi file would pass with nothing tested.
    EXPECT_GT(samples, 0u);
}

}  // namespace
}  // namespace opl
