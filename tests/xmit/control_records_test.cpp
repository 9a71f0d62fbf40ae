/*
 * Runs opl on transmitted files built in memory and compares its exit status, summary and messages
 * with the expected ones. Most tests start from oneSequential() and change either the description
 * or, through withRecords(), the finished records. summaryOf() then writes the bytes to a
 * temporary file, runs the program with -s and replaces the path in its output by "F", so whole
 * texts can be compared. The last suite reads ready-made samples instead and is skipped where they
 * are absent.
 */
#include <gtest/gtest.h>

#include "program_runner.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

constexpr std::uint8_t SEGMENT_LAST_ONLY = 0x40;  // last segment, without the first-segment flag

// The base for most tests. Its records are INMR01, INMR02, INMR03, HELLO, WORLD and INMR06 at
// indexes 0 to 5; the damage cases address them by these positions, so adding a utility or data
// set here would shift them.
XmitSpec oneSequential() {
    XmitSpec spec;
    spec.dataSets.push_back(sequentialDataSet("USER1.DATA", RECFM_F | RECFM_B, 80, 3200, {"HELLO", "WORLD"}));
    return spec;
}

RunResult summaryOf(const Bytes& bytes, const std::vector<std::string>& extra = {}) {
    TempDir dir;
    const std::string path = dir.file("f.xmi");
    // EXPECT is used because ASSERT returns without a value, which a function returning RunResult
    // cannot do.
    EXPECT_TRUE(writeFile(path, bytes));
    std::vector<std::string> args{"-s"};
    // Extra options go between -s and the file name, as in "-s -file 2 path".
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    RunResult r = runOpl(args);
    // Make the output independent of the temporary path.
    for (std::string* s : {&r.out, &r.err})
        for (std::size_t at; (at = s->find(path)) != std::string::npos;) s->replace(at, path.size(), "F");
    return r;
}

const char* const BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";

// The time digits 20240131123456 must come out as 2024-01-31 at 12:34:56, and format byte 0x90 as
// FB.
TEST(Summary, SequentialDataSet) {
    const RunResult r = summaryOf(buildXmit(oneSequential()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, BANNER);
    EXPECT_EQ(r.out,
              "File:      F\nFrom Node: NODE1\nFrom User: USER1\nExported:  2024-01-31 at 12:34:56\n"
              "Type:      Sequential\nDSN:       USER1.DATA\nRECFM:     FB\nLRECL:     80\nBLKSIZE:   3200\n");
}

TEST(Summary, MissingOriginFieldsAndAttributes) {
    XmitSpec spec = oneSequential();
    spec.node.clear();
    spec.user.clear();
    spec.time.clear();
    spec.dataSets[0].dsn.clear();
    // A zero format is still written as an INMRECFM unit, unlike the lengths below, which -1
    // leaves out. None of the three may produce a line in the summary.
    spec.dataSets[0].recfm = 0;
    spec.dataSets[0].lrecl = -1;
    spec.dataSets[0].blksize = -1;
    const RunResult r = summaryOf(buildXmit(spec));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "File:      F\nFrom Node: (unknown)\nFrom User: (unknown)\nExported:  -- at ::\n"
              "Type:      Sequential\n");
}

XmitSpec twoDataSets() {
    XmitSpec spec = oneSequential();
    // The format byte here is 0x58, which must print as VBS. The name has three qualifiers, so
    // joining more than two is covered as well.
    spec.dataSets.push_back(sequentialDataSet("SYS1.MACLIB.X", RECFM_V | RECFM_B | RECFM_S, 255, 800, {"A"}));
    return spec;
}

// Without a number the summary gives the count and every data set. A valid number drops the count
// line but keeps the "Data Set:" heading. A number that is too high gives the count but no data
// set, with status 12 and a message.
TEST(Summary, TwoDataSetsAllAndByNumber) {
    const std::string head =
        "File:      F\nFrom Node: NODE1\nFrom User: USER1\nExported:  2024-01-31 at 12:34:56\n";
    const std::string second =
        "\nData Set:  2\nType:      Sequential\nDSN:       SYS1.MACLIB.X\nRECFM:     VBS\nLRECL:     255\n"
        "BLKSIZE:   800\n";
    RunResult all = summaryOf(buildXmit(twoDataSets()));
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, head + "Transmitted data sets: 2\n\nData Set:  1\nType:      Sequential\n"
                              "DSN:       USER1.DATA\nRECFM:     FB\nLRECL:     80\nBLKSIZE:   3200\n" + second);
    RunResult two = summaryOf(buildXmit(twoDataSets()), {"-file", "2"});
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(two.out, head + second);
    RunResult three = summaryOf(buildXmit(twoDataSets()), {"-file", "3"});
    EXPECT_EQ(three.status, 12);
    EXPECT_EQ(three.out, head + "Transmitted data sets: 2\n");
    EXPECT_EQ(three.err, std::string(BANNER) + "Data set 3 not transmitted!\n");
}

struct TypeCase {
    const char* name;
    std::uint16_t dsorg;
    std::vector<std::string> utilities;
    std::string member;
    bool messages;
    // Searched for anywhere in the output, so a case may give a line other than the type, as the
    // last one does with its DSN line.
    const char* typeLine;
};

class DataSetTypes : public ::testing::TestWithParam<TypeCase> {};

// Only the attributes in the INMR02 records change; the data records stay the two text lines of
// oneSequential().
TEST_P(DataSetTypes, FollowOrganisationAndUtility) {
    const TypeCase& c = GetParam();
    XmitSpec spec = oneSequential();
    DataSetSpec& d = spec.dataSets[0];
    d.dsorg = c.dsorg;
    d.utilities = c.utilities;
    d.memberName = c.member;
    d.messages = c.messages;
    const RunResult r = summaryOf(buildXmit(spec));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.typeLine), std::string::npos) << r.out;
}

// The type depends on several fields together. Organisation 0x0200 sent by INMCOPY alone counts as
// sequential, but becomes unknown once a member is named. Organisation 0x4000 is unknown when
// IEBCOPY is involved, and the message mark outweighs the organisation.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataSetTypes,
    ::testing::Values(TypeCase{"pdsByInmcopyIsSequential", 0x0200, {"INMCOPY"}, "", false, "Type:      Sequential\n"},
                      TypeCase{"pdsByInmcopyWithMember", 0x0200, {"INMCOPY"}, "MEM1", false, "Type:      unknown\n"},
                      TypeCase{"sequentialByIebcopy", 0x4000, {"IEBCOPY", "INMCOPY"}, "", false,
                               "Type:      unknown\n"},
                      TypeCase{"messagesWhateverOrganisation", 0x0200, {"INMCOPY"}, "", true, "Type:      Messages\n"},
                      TypeCase{"otherOrganisation", 0x8000, {"INMCOPY"}, "", false, "Type:      unknown\n"},
                      TypeCase{"memberShownWithName", 0x4000, {"INMCOPY"}, "MEM1", false,
                               "DSN:       USER1.DATA(MEM1)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControlRecords, NumericValuesOfEveryWidth) {
    XmitSpec spec = oneSequential();
    DataSetSpec& d = spec.dataSets[0];
    // Leaving out the usual units makes the extra ones below the only source of both values.
    d.lrecl = -1;
    d.blksize = -1;
    // The record length takes three bytes, 00 00 50, for 80. The block size takes six, FF FF 00 00
    // 0C 80, and must read as 3200, so the leading FF bytes may not affect the result.
    d.extraUnits = {numberUnit(INMLRECL, 0x50, 3), rawUnit(INMBLKSZ, {Bytes{0xFF, 0xFF, 0, 0, 0x0C, 0x80}})};
    const RunResult r = summaryOf(buildXmit(spec));
    EXPECT_NE(r.out.find("LRECL:     80\nBLKSIZE:   3200\n"), std::string::npos) << r.out;
}

TEST(ControlRecords, MessageDataSetKeepsTrimmedLines) {
    XmitSpec spec;
    spec.dataSets.push_back(messageDataSet({"FIRST LINE   ", "SECOND"}));
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("m.xmi"), buildXmit(spec)));
    const RunResult r = runOpl({"-l", dir.file("m.xmi")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Type:      Messages\n"), std::string::npos);
    // The line break directly after FIRST LINE shows that its three trailing blanks were removed.
    EXPECT_NE(r.out.find("\nFIRST LINE\nSECOND\n"), std::string::npos) << r.out;
}

// A message record that cannot be read ends the open with the segment reader's own
// message, before the data set after it is looked for. Here the first message record
// follows one zero byte (which the reader may pass over) and its segment lacks the
// first-segment flag.
TEST(ControlRecords, UnreadableMessageRecordEndsTheOpen) {
    XmitSpec spec;
    spec.dataSets.push_back(messageDataSet({"FIRST", "SECOND"}));
    spec.dataSets.push_back(sequentialDataSet("USER1.AFTER", RECFM_F | RECFM_B, 80, 800, {"DATA"}));
    const std::vector<LogicalRecord> records = logicalRecords(spec);
    std::size_t inmr03 = 0;
    const Bytes id = ebcdic("INMR03");
    // The first six bytes are compared only in control records; a data record such as FIRST has
    // five, and reading six would run past its end. The search stops at index 3, after INMR01 and
    // two INMR02 records.
    while (inmr03 < records.size() &&
           !(records[inmr03].control && Bytes(records[inmr03].data.begin(), records[inmr03].data.begin() + 6) == id))
        ++inmr03;
    ASSERT_LT(inmr03 + 1, records.size());
    // Card padding is off because the pieces are joined below; filler between them would come
    // before the damaged segment and shift its offset.
    const SegmentOptions stream{.maxSegment = 255, .padByte = 0x40, .padToCard = false};
    const Bytes head = segmentRecords({records.begin(), records.begin() + static_cast<std::ptrdiff_t>(inmr03 + 1)}, stream);
    const Bytes& first = records[inmr03 + 1].data;
    // For FIRST this gives 00 07 40 and then the five text bytes: the zero byte, a length that
    // counts itself and the flags, and the flags.
    Bytes damaged{0, static_cast<std::uint8_t>(first.size() + 2), SEGMENT_LAST_ONLY};
    damaged.insert(damaged.end(), first.begin(), first.end());
    Bytes bytes = concat({head, damaged,
                          segmentRecords({records.begin() + static_cast<std::ptrdiff_t>(inmr03 + 2), records.end()}, stream)});
    // Padding to whole cards is done here by hand, since a size that is no multiple of 80 would be
    // refused before any record was read.
    bytes.resize((bytes.size() + 79) / 80 * 80, 0x40);
    const RunResult r = summaryOf(bytes);
    EXPECT_EQ(r.status, 16);
    // The zero byte stands at head.size() and the length byte after it, so the reported offset,
    // two further on, is that of the flag byte.
    EXPECT_NE(r.err.find("Invalid segment flags at offset " + std::to_string(head.size() + 2) + "\n"), std::string::npos)
        << r.err;
}

TEST(ControlRecords, AnnouncedNothingIsReported) {
    XmitSpec spec;
    Bytes bytes = buildXmit(spec);
    // With no data sets only INMR01 (60 bytes) and INMR06 (8 bytes) are written, which fit one
    // card. A file of 80 bytes is refused for its size, so a second card is needed to reach the
    // message under test.
    bytes.resize(160, 0x40);
    const RunResult r = summaryOf(bytes);
    EXPECT_EQ(r.status, 16);
    EXPECT_EQ(r.err, std::string(BANNER) + "No transmitted files found in F\n");
}

TEST(ControlRecords, EncryptedPds) {
    XmitSpec spec = oneSequential();
    spec.dataSets[0].dsorg = 0x0200;
    // Each utility gets its own INMR02, so this data set has a group of three, with the attributes
    // in the first.
    spec.dataSets[0].utilities = {"IEBCOPY", "AMSCIPHR", "INMCOPY"};
    // Two binary records replace the text lines. The first has 56 bytes (4 + 22 + 2 + 28) with the
    // value 15 at offsets 26 and 27; the second has 276. Changing a filler length moves the fields
    // behind it.
    spec.dataSets[0].data = {dataRecord(concat({Bytes{0x00, 0xCA, 0x6D, 0x0F}, Bytes(22, 0), be(15, 2), Bytes(28, 0)})),
                             dataRecord(concat({Bytes{1}, Bytes(275, 0)}))};
    spec.dataSets[0].data[1].data[16 + 12 + 1] = 14;  // last head
    const RunResult r = summaryOf(buildXmit(spec));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Type:      PDS (encrypted)\n"), std::string::npos) << r.out;
}

// Damaged files: each must end with its message after the file name, and status 16.
struct DamageCase {
    const char* name;
    // A function rather than finished bytes, so each file is built when its test runs and not
    // while the parameters are being registered.
    std::function<Bytes()> make;
    const char* message;
};

// The edit happens between building and cutting, so segment lengths and flags match the altered
// records. The default options pad the result to whole cards, and the program gets past the size
// check to the damage itself.
Bytes withRecords(const std::function<void(std::vector<LogicalRecord>&)>& edit, XmitSpec spec = oneSequential()) {
    std::vector<LogicalRecord> records = logicalRecords(spec);
    edit(records);
    return segmentRecords(records);
}

class DamagedFiles : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFiles, EndWithTheirMessage) {
    const RunResult r = summaryOf(GetParam().make());
    EXPECT_EQ(r.status, 16);
    // Standard output must stay empty, so the damage has to be found before any summary line is
    // printed.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(BANNER) + "F: " + GetParam().message + "\n");
}

// In firstRecordUnreadable, a length of 1 cannot cover the length and flag bytes themselves. The
// change in inmr01UnitRunsPastRecord leaves a single byte after the last unit, fewer than the four
// of a key and a count. In INMR02, byte 5 is the last character of the ID, so 0xF4 makes it
// INMR04, and byte 9 is the low byte of the data set number that follows the ID.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFiles,
    ::testing::Values(
        DamageCase{"eightyBytes", [] { return Bytes(80, 0x40); }, "Invalid TSO TRANSMIT file (bad file size)"},
        DamageCase{"notMultipleOf80",
                   [] {
                       Bytes b = buildXmit(oneSequential());
                       b.push_back(0x40);
                       return b;
                   },
                   "Invalid TSO TRANSMIT file (bad file size)"},
        DamageCase{"firstRecordUnreadable", [] { return Bytes(160, 0x01); },
                   "Invalid TSO TRANSMIT file (cannot read INMR01 record)"},
        DamageCase{"firstRecordIsData",
                   [] { return withRecords([](auto& r) { r[0].control = false; }); },
                   "Invalid TSO TRANSMIT file (bad INMR01 record ID)"},
        DamageCase{"firstRecordIsInmr02",
                   [] { return withRecords([](auto& r) { r.erase(r.begin()); }); },
                   "Invalid TSO TRANSMIT file (bad INMR01 record ID)"},
        DamageCase{"inmr01UnitRunsPastRecord",
                   [] { return withRecords([](auto& r) { r[0].data.back() = 0xFF, r[0].data.push_back(0); }); },
                   "Invalid TSO TRANSMIT file (bad INMR01 segment fields)"},
        DamageCase{"inmr01ValueLengthZero",
                   [] {
                       return withRecords([](auto& r) {
                           // The unit is 10 11 00 01 00 00: one value, of length zero. It follows
                           // complete units, so reading fails only here.
                           Bytes bad = concat({be(0x1011, 2), be(1, 2), be(0, 2)});
                           r[0].data.insert(r[0].data.end(), bad.begin(), bad.end());
                       });
                   },
                   "Invalid TSO TRANSMIT file (bad INMR01 segment fields)"},
        DamageCase{"inmr02IsData", [] { return withRecords([](auto& r) { r[1].control = false; }); },
                   "Invalid TSO TRANSMIT file (missing INMR02 record)"},
        DamageCase{"inmr02WrongId", [] { return withRecords([](auto& r) { r[1].data[5] = 0xF4; }); },
                   "Invalid TSO TRANSMIT file (bad INMR02 record ID)"},
        DamageCase{"inmr02WrongNumber", [] { return withRecords([](auto& r) { r[1].data[9] = 2; }); },
                   "Invalid TSO TRANSMIT file (bad INMR02 file number)"},
        DamageCase{"inmr02UnitTooManyValues",
                   [] {
                       return withRecords([](auto& r) {
                           // The unit announces 32768 values, but the record ends right after the
                           // count.
                           Bytes bad = concat({be(0x0042, 2), be(0x8000, 2)});
                           r[1].data.insert(r[1].data.end(), bad.begin(), bad.end());
                       });
                   },
                   "Invalid TSO TRANSMIT file (bad INMR02 segment fields)"},
        DamageCase{"secondDataSetAbsent",
                   [] {
                       XmitSpec spec = twoDataSets();
                       // Of the nine records this removes the seventh and eighth, the second
                       // INMR03 and its data. INMR06 then stands where INMR03 is expected, which
                       // is why the message names a bad ID and not a missing record.
                       return withRecords([](auto& r) { r.erase(r.end() - 3, r.end() - 1); }, spec);
                   },
                   "Invalid TSO TRANSMIT file (bad INMR03 record ID)"},
        DamageCase{"hugeAnnouncedCount",
                   [] {
                       XmitSpec spec = oneSequential();
                       // The count fits 32 bits only when unsigned. Just one INMR02 follows it, so
                       // the INMR03 after that is met where the second data set's INMR02 should
                       // be.
                       spec.announcedCount = 4000000000u;
                       return buildXmit(spec);
                   },
                   "Invalid TSO TRANSMIT file (bad INMR02 record ID)"},
        DamageCase{"endsInsideGroup",
                   [] {
                       XmitSpec spec = oneSequential();
                       spec.dataSets[0].utilities = {"IEBCOPY"};
                       spec.dataSets[0].dsorg = 0x0200;
                       // Only INMR01 and the IEBCOPY INMR02 remain, 136 bytes padded to 160. Read
                       // as a segment length, the filler byte 0x40 asks for 64 bytes where 24 are
                       // left.
                       return withRecords([](auto& r) { r.resize(2); }, spec);
                   },
                   "Unexpected end of file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenFailure, MissingFileGivesSystemText) {
    const RunResult r = runOpl({"-s", "/nonexistent/x.xmi"});
    EXPECT_EQ(r.status, 16);
    // The words after the path are the system's own text for a file that does not exist.
    EXPECT_EQ(r.err, std::string(BANNER) + "/nonexistent/x.xmi: No such file or directory\n");
}

// Summaries of files made elsewhere; each field was checked against the file's bytes.
struct SampleSummary {
    const char* file;
    const char* expected;  // the lines after "File:"
};

class SampleSummaries : public ::testing::TestWithParam<SampleSummary> {};

TEST_P(SampleSummaries, MatchTheFile) {
    const std::string path = samplePath(GetParam().file);
    if (path.empty()) GTEST_SKIP() << "samples not present";
    const RunResult r = runOpl({"-s", path});
    EXPECT_EQ(r.status, 0);
    // The whole output is compared, so a line that a sample lacks, such as DSN for seq-fb80.xmi,
    // must not be printed either.
    EXPECT_EQ(r.out, "File:      " + path + "\n" + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, SampleSummaries,
    ::testing::Values(
        SampleSummary{"loadlib-rpf.xmi",
                      "From Node: ORIGNODE\nFrom User: ORIGUID\nExported:  2021-04-24 at 12:53:51\nType:      PDS\n"
                      "DSN:       RPF.V1R8M8.SRPFLOAD\nRECFM:     U\nLRECL:     256\nBLKSIZE:   6144\n"},
        SampleSummary{"pds-clist.xmi",
                      "From Node: ORIGNODE\nFrom User: ORIGUID\nExported:  2017-08-05 at 16:32:00\nType:      PDS\n"
                      "DSN:       GREG.REVIEW.CLIST\nRECFM:     FB\nLRECL:     80\nBLKSIZE:   3120\n"},
        SampleSummary{"pds-fb80.xmi",
                      "From Node: ORIGNODE\nFrom User: ORIGUID\nExported:  2021-03-09 at 04:53:18\nType:      PDS\n"
                      "DSN:       PYTHON.XMI.PDS\nRECFM:     FB\nLRECL:     80\nBLKSIZE:   3200\n"},
        SampleSummary{"pds-jcl.xmi",
                      "From Node: ORIGNODE\nFrom User: ORIGUID\nExported:  2021-04-26 at 18:23:27\nType:      PDS\n"
                      "DSN:       RPF.V1R8M8.SRPFJCL\nRECFM:     FB\nLRECL:     80\nBLKSIZE:   3120\n"},
        SampleSummary{"pds-vb255.xmi",
                      "From Node: ORIGNODE\nFrom User: PEJ\nExported:  2024-02-03 at 17:40:36\nType:      PDS\n"
                      "DSN:       BREXX.$RELEASE.SAMPLES\nRECFM:     VB\nLRECL:     255\nBLKSIZE:   15050\n"},
        SampleSummary{"seq-fb80.xmi",
                      "From Node: ORIGNODE\nFrom User: ORIGUID\nExported:  2021-03-09 at 04:53:18\n"
                      "Type:      Sequential\nRECFM:     FB\nLRECL:     80\nBLKSIZE:   3200\n"}),
    [](const auto& info) {
        std::string n = info.param.file;
        // Test names may hold only letters, digits and underscores, so "pds-fb80.xmi" becomes
        // "pds_fb80". Every sample name needs a dot; without one, find() returns npos and resize()
        // throws.
        n.resize(n.find('.'));
        for (char& c : n)
            if (c == '-') c = '_';
        return n;
    });

}  // namespace
}  // namespace opl
