// Records of a fixed-length sequential data set that another tool packed into one
// logical record: a record that is an exact multiple of LRECL is read as that many.
#include <gtest/gtest.h>

#include "extract_fixture.h"
#include "program_runner.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// The cards are joined with no separator or length between them, so only the width tells where one
// ends: three lines at width 80 give 240 bytes.
Bytes cards(const std::vector<std::string>& lines, std::size_t width) {
    Bytes out;
    for (const std::string& l : lines) {
        const Bytes card = ebcdicPadded(l, width);
        out.insert(out.end(), card.begin(), card.end());
    }
    return out;
}

struct Output {
    RunResult run;
    Bytes bytes;
};

// Runs the program on a transmitted file built from the one data set. The caller's options go
// after the fixed ones and the input path comes last. If the run leaves no output file, `bytes`
// stays empty, and the caller tells failure from the status and the error text.
Output extractOf(const DataSetSpec& d, const std::vector<std::string>& options) {
    TempDir dir;
    EXPECT_TRUE(writeFile(dir.file("in.xmi"), buildXmit(oneDataSet(d))));
    std::vector<std::string> args{"-e", "-defaults", "-out", dir.file("out")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir.file("in.xmi"));
    Output o{runOpl(args), {}};
    if (fileExists(dir.file("out"))) o.bytes = readBytes(dir.file("out"));
    return o;
}

// All 240 bytes are stored as a single logical record, so the count of three can come only from
// dividing it by LRECL 80.
TEST(PackedRecords, AnExactMultipleOfLreclIsThatManyRecords) {
    const std::vector<std::string> lines = {"ONE", "TWO", "THREE"};
    const Bytes packed = cards(lines, 80);
    struct Case {
        const char* name;
        std::uint8_t recfm;
        std::vector<std::string> options;
        std::string expected;  // the output file
    };
    std::string frames;  // 2e: a 2-byte length before each record
    for (const std::string& l : lines) {
        const Bytes card = ebcdicPadded(l, 80);
        // The explicit length 2 is needed because the literal starts with a zero byte, which would
        // otherwise end the string at once. X'0050' is 80, high byte first, so the three frames
        // take 3 * 82 = 246 bytes.
        frames += std::string("\x00\x50", 2) + std::string(card.begin(), card.end());
    }
    const Case cases[] = {
        {"TextFB", RECFM_F | RECFM_B, {"-type", "text", "-strip", "-tabs", "0", "-unix", "-lrecl", "0"}, "ONE\nTWO\nTHREE\n"},
        {"TextF", RECFM_F, {"-type", "text", "-strip", "-tabs", "0", "-unix", "-lrecl", "0"}, "ONE\nTWO\nTHREE\n"},
        {"Convert2e", RECFM_F | RECFM_B, {"-type", "convert", "-format", "2e", "-lrecl", "0", "-noascii"}, frames},
        {"IbmAsItStands", RECFM_F | RECFM_B, {"-type", "ibm", "-lrecl", "0"}, std::string(packed.begin(), packed.end())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Output o = extractOf(rawSequential(c.recfm, 80, 800, {packed}), c.options);
        EXPECT_EQ(o.run.status, 0) << o.run.err;
        // For the binary case this count is the only sign of the split, as its bytes are the same
        // whether read as one record or three.
        EXPECT_NE(o.run.out.find("created with 3 records"), std::string::npos) << o.run.out;
        EXPECT_EQ(std::string(o.bytes.begin(), o.bytes.end()), c.expected);
    }
    // The dump shows them as records of their own.
    const Output dump = extractOf(rawSequential(RECFM_F | RECFM_B, 80, 800, {packed}), {"-type", "dump", "-unix"});
    ASSERT_EQ(dump.run.status, 0) << dump.run.err;
    const std::string text(dump.bytes.begin(), dump.bytes.end());
    for (const char* heading : {"\nRecord 1  length 80\n", "\nRecord 2  length 80\n", "\nRecord 3  length 80\n"})
        EXPECT_NE(text.find(heading), std::string::npos) << heading;
    EXPECT_EQ(text.find("Record 4"), std::string::npos);
}

// A length that is no multiple of LRECL, or a format other than fixed, keeps the stored record
// whole.
TEST(PackedRecords, OtherLengthsAndFormatsStandAsTheyAre) {
    const std::vector<std::string> text = {"-type", "text", "-strip", "-tabs", "0", "-unix", "-lrecl", "0"};
    struct Case {
        const char* name;
        DataSetSpec data;
        int status;
        const char* records;  // the count line, or nullptr
    };
    // 200 bytes are two and a half times 80, so that record is not split and is too long for
    // LRECL. The variable record of 160 bytes fails the same way, though a fixed one would give
    // two records. With RECFM U the same length passes as one record.
    const Case cases[] = {
        {"NotAMultiple", rawSequential(RECFM_F | RECFM_B, 80, 800, {cards({"A", "B"}, 80), ebcdicPadded("C", 40)}),
         0, "created with 3 records"},  // 160 bytes: 2 records; then 40 bytes: 1
        {"NotAMultipleLonger", rawSequential(RECFM_F | RECFM_B, 80, 800, {ebcdic(std::string(200, 'X'))}), 8, nullptr},
        {"Variable", rawSequential(RECFM_V | RECFM_B, 80, 800, {ebcdic(std::string(160, 'X'))}), 8, nullptr},
        {"Undefined", rawSequential(RECFM_U, 0, 80, {ebcdicPadded("A", 160)}), 0, "created with 1 records"},
        {"OneRecord", rawSequential(RECFM_F | RECFM_B, 80, 800, {ebcdicPadded("A", 80)}), 0, "created with 1 records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Output o = extractOf(c.data, text);
        EXPECT_EQ(o.run.status, c.status) << o.run.err;
        // A null count line marks the cases that must fail, which are checked by their error text
        // instead.
        if (c.records != nullptr) {
            EXPECT_NE(o.run.out.find(c.records), std::string::npos) << o.run.out;
        } else {
            EXPECT_NE(o.run.err.find("Record would be truncated"), std::string::npos) << o.run.err;
        }
    }
}

}  // namespace
}  // namespace opl
