// -s on tape images: the volume and every file as a data set, as a user runs it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "json_reader.h"
#include "program_runner.h"
#include "tape_builder.h"

namespace opl {
namespace {

using namespace fixture;

// Runs the program with -s on tape images built from a TapeSpec, then checks exit status, standard
// output and standard error against the expected text or JSON. labeledTape() fixes five files and
// their order, and labeledReportBody() and the table in the JSON test spell out what must be
// reported for them, so the three have to change together. The statuses expected are 0 for a good
// report, 4 with a warning, 12 when the chosen file is not on the tape and 16 for a damaged image.
// Block counts that depend on the builders are computed from the spec.
const std::string BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";

// Makes n records of 80 bytes, each numbered so that no two are alike. With BLKSIZE 800 ten of
// them fill a block, so cards(25) gives blocks of 10, 10 and 5 records: the 3 blocks the reports
// expect.
std::vector<Bytes> cards(int n) {
    std::vector<Bytes> out;
    for (int i = 0; i < n; ++i) out.push_back(ebcdicPadded("CARD " + std::to_string(i), 80));
    return out;
}

// The same library goes on the tape twice, once as an unload and once inside a transmitted file.
// The two members differ on purpose in their directory entries: ALPHA carries ISPF statistics,
// BETA has none.
PdsSpec library() {
    PdsSpec pds = pdsSpec("USER1.SOURCE.LIBRARY");
    pds.members = {textMember("ALPHA", {"//ALPHA JOB", "//S1 EXEC PGM=IEFBR14"}, IspfStats{}), textMember("BETA", {"HELLO"})};
    return pds;
}

// Five files: FB (3 blocks), VB (1 block), an unload, a transmitted file and an empty file,
// with dates of three centuries and one without a date.
TapeSpec labeledTape() {
    // The order of the files matters: the report and the JSON table pick the unload as files[2]
    // and the transmitted file as files[3] to compute their block counts.
    TapeSpec tape;
    TapeFileSpec fb = tapeFile("USER1.CARDS", "FB", 80, 800, cards(25));
    // Label dates are a century character, two digits of the year and three of the day in the
    // year. A blank century means 19xx, so " 99365" is day 365 of 1999, shown as 1999-12-31.
    fb.created = " 99365";
    // Both records fit in one block: 104 and 9 bytes with their 4-byte record descriptors, plus 4
    // for the block descriptor, make 117 of the 3000 allowed.
    TapeFileSpec vb = tapeFile("USER1.VARIABLE", "VB", 255, 3000, {ebcdic(std::string(100, 'V')), ebcdic("SHORT")});
    // Century 0 means 20xx. Day 60 of 2024 is February 29, so the conversion has to know leap
    // years; in a common year day 60 is March 1.
    vb.created = "024060";
    TapeFileSpec unload = unloadTapeFile(library());
    // Century 1 means 21xx, so this is the first day of 2125.
    unload.created = "125001";
    // No date is set here, so the builder's default applies, which the reports show as 1924-01-31.
    TapeFileSpec xmit = transmittedTapeFile("USER1.SENT", buildPdsXmit(library()));
    TapeFileSpec empty = tapeFile("USER1.EMPTY", "FB", 80, 800, {});
    // Six blanks stand for no date. The text report then leaves out the Created line, while JSON
    // keeps the key with null.
    empty.created = "      ";
    tape.files = {fb, vb, unload, xmit, empty};
    return tape;
}

// Gives the number of data blocks the builder makes of a file, as text for the report. Labels and
// tape marks are not data blocks and must not be counted by the program either.
std::string blocksOf(const TapeFileSpec& file) { return std::to_string(blockTapeFile(file).size()); }

std::string labeledReportBody(const TapeSpec& tape) {
    return "Volume:    PELTAP\n"
           "Owner:     PELMOR\n"
           "Tape data sets: 5\n"
           "\nData Set:  1\nType:      Sequential\nDSN:       USER1.CARDS\nRECFM:     FB\nLRECL:     80\n"
           "BLKSIZE:   800\nCreated:   1999-12-31\nBlocks:    3\n"
           "\nData Set:  2\nType:      Sequential\nDSN:       USER1.VARIABLE\nRECFM:     VB\nLRECL:     255\n"
           "BLKSIZE:   3000\nCreated:   2024-02-29\nBlocks:    1\n"
           "\nData Set:  3\nType:      PDS\nDSN:       R1.SOURCE.LIBRARY\nRECFM:     VS\nLRECL:     " +
           std::to_string(tape.files[2].lrecl) + "\nBLKSIZE:   3220\nCreated:   2125-01-01\nBlocks:    " +
           blocksOf(tape.files[2]) +
           "\n"
           "\nData Set:  4\nType:      Transmitted\nDSN:       USER1.SENT\nRECFM:     FB\nLRECL:     80\n"
           "BLKSIZE:   3200\nCreated:   1924-01-31\nBlocks:    " +
           blocksOf(tape.files[3]) +
           "\n"
           "\nData Set:  5\nType:      Sequential\nDSN:       USER1.EMPTY\nRECFM:     FB\nLRECL:     80\n"
           "BLKSIZE:   800\nBlocks:    0\n";
}

TEST(TapeSummary, LabeledTapeListsEveryFileAsADataSet) {
    TempDir dir;
    const TapeSpec tape = labeledTape();
    ASSERT_GT(blockTapeFile(tape.files[2]).size(), 1u);  // the counts must come from the blocks read
    const std::string path = dir.file("tape.aws");
    ASSERT_TRUE(writeFile(path, buildAwsTape(tape, {700})));
    const RunResult r = runOpl({"-s", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, BANNER);
    EXPECT_EQ(r.out, "File:      " + path + "\n" + labeledReportBody(tape));
}

// Without labels nothing on the tape tells the name, record length, block size or date, so those
// lines must be absent and RECFM is reported as U. With format U each record is a block of its
// own, which gives 2 blocks for the first file and 1 for the second.
TEST(TapeSummary, UnlabeledTapeHasFilesOfUnknownAttributes) {
    TempDir dir;
    TapeSpec tape;
    tape.labeled = false;
    tape.files = {tapeFile("", "U", 0, 0, {ebcdic("ONE"), ebcdic("TWO")}), tapeFile("", "U", 0, 0, {ebcdic("THREE")})};
    const std::string path = dir.file("plain.aws");
    ASSERT_TRUE(writeFile(path, buildAwsTape(tape)));
    const RunResult r = runOpl({"-s", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "File:      " + path +
                         "\nVolume:    (no labels)\nTape data sets: 2\n"
                         "\nData Set:  1\nType:      Sequential\nRECFM:     U\nBlocks:    2\n"
                         "\nData Set:  2\nType:      Sequential\nRECFM:     U\nBlocks:    1\n");
}

// A default TapeSpec is labeled and holds no files. The count line appears here with 0, though it
// is left out for a tape of exactly one file, and an empty tape is no error.
TEST(TapeSummary, LabeledTapeWithoutFiles) {
    TempDir dir;
    const std::string path = dir.file("blank.aws");
    ASSERT_TRUE(writeFile(path, buildAwsTape(TapeSpec{})));
    const RunResult r = runOpl({"-s", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "File:      " + path + "\nVolume:    PELTAP\nOwner:     PELMOR\nTape data sets: 0\n");
}

TEST(TapeSummary, TrailerBlockCountMismatchIsAWarning) {
    TempDir dir;
    TapeSpec tape;
    tape.files = {tapeFile("USER1.CARDS", "FB", 80, 800, cards(25))};
    // Puts a false count in the trailer label while the data stays as it is. The report must still
    // be complete and show the 3 blocks really read; only the status and the message tell of the
    // difference.
    tape.files[0].eof1BlockCount = 7;
    const std::string path = dir.file("count.aws");
    ASSERT_TRUE(writeFile(path, buildAwsTape(tape)));
    const RunResult r = runOpl({"-s", path});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, BANNER + path + ": File 1 (USER1.CARDS): the trailer labels count 7 blocks, 3 were read\n");
    // One file: no count line and no number, as for a transmitted file of one data set.
    EXPECT_EQ(r.out, "File:      " + path +
                         "\nVolume:    PELTAP\nOwner:     PELMOR\nType:      Sequential\nDSN:       USER1.CARDS\n"
                         "RECFM:     FB\nLRECL:     80\nBLKSIZE:   800\nCreated:   1924-01-31\nBlocks:    3\n");
}

TEST(TapeSummary, FileOptionLimitsTheReport) {
    TempDir dir;
    const TapeSpec tape = labeledTape();
    const std::string path = dir.file("tape.aws");
    ASSERT_TRUE(writeFile(path, buildAwsTape(tape)));
    // The part of the report that does not depend on the chosen file, shared by both text runs
    // below.
    const std::string head = "File:      " + path + "\nVolume:    PELTAP\nOwner:     PELMOR\n";

    // A chosen file keeps its number on the tape, so the heading says 2 although one data set is
    // shown. The line with the number of data sets is left out.
    const RunResult second = runOpl({"-s", "-file", "2", path});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, head + "\nData Set:  2\nType:      Sequential\nDSN:       USER1.VARIABLE\nRECFM:     VB\n"
                                 "LRECL:     255\nBLKSIZE:   3000\nCreated:   2024-02-29\nBlocks:    1\n");

    // The tape has five files, so 6 is the first number beyond it. The count line comes back here,
    // in place of a data set.
    const RunResult beyond = runOpl({"-s", "-file", "6", path});
    EXPECT_EQ(beyond.status, 12);
    EXPECT_EQ(beyond.out, head + "Tape data sets: 5\n");
    EXPECT_EQ(beyond.err, BANNER + "Data set 6 is not on the tape!\n");

    // With -json standard output must stay empty on this error, so that a reader of the output
    // never gets half a document. The message and status are those of the text form.
    const RunResult beyondJson = runOpl({"-s", "-json", "-file", "6", path});
    EXPECT_EQ(beyondJson.status, 12);
    EXPECT_EQ(beyondJson.out, "");
    EXPECT_EQ(beyondJson.err, BANNER + "Data set 6 is not on the tape!\n");
}

TEST(TapeSummary, JsonListsTheSameFields) {
    TempDir dir;
    TapeSpec tape = labeledTape();
    // The first file has 3 blocks, so this brings the warning status. The document must
    // nevertheless parse and list all five files, with 3 as the block count of the first.
    tape.files[0].eof1BlockCount = 2;
    const std::string path = dir.file("tape.aws");
    ASSERT_TRUE(writeFile(path, buildAwsTape(tape)));
    const RunResult r = runOpl({"-s", "-json", path});
    EXPECT_EQ(r.status, 4);
    std::string error;
    const auto doc = parseJson(r.out, error);
    ASSERT_TRUE(doc) << error << "\n" << r.out;
    EXPECT_EQ((*doc)["file"].text, path);
    EXPECT_EQ((*doc)["volume"]["serial"].text, "PELTAP");
    EXPECT_EQ((*doc)["volume"]["owner"].text, "PELMOR");
    EXPECT_EQ((*doc)["dataSetCount"].number, 5);
    const JsonValue& sets = (*doc)["dataSets"];
    ASSERT_EQ(sets.items.size(), 5u);
    // One row for each file of labeledTape(), in tape order. The record length of the unload and
    // two of the block counts come from the spec, as in the text report.
    const struct {
        const char* type;
        const char* dsn;
        const char* recfm;
        std::int64_t lrecl, blksize;
        const char* created;  // nullptr: null
        std::size_t blocks;
    } expected[] = {
        {"Sequential", "USER1.CARDS", "FB", 80, 800, "1999-12-31", 3},
        {"Sequential", "USER1.VARIABLE", "VB", 255, 3000, "2024-02-29", 1},
        {"PDS", "R1.SOURCE.LIBRARY", "VS", tape.files[2].lrecl, 3220, "2125-01-01", blockTapeFile(tape.files[2]).size()},
        {"Transmitted", "USER1.SENT", "FB", 80, 3200, "1924-01-31", blockTapeFile(tape.files[3]).size()},
        {"Sequential", "USER1.EMPTY", "FB", 80, 800, nullptr, 0},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        const JsonValue& d = sets[i];
        // Numbers count from 1, the array index from 0.
        EXPECT_EQ(d["number"].number, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(d["type"].text, expected[i].type);
        EXPECT_EQ(d["dsn"].text, expected[i].dsn);
        EXPECT_EQ(d["recfm"].text, expected[i].recfm);
        EXPECT_EQ(d["lrecl"].number, expected[i].lrecl);
        EXPECT_EQ(d["blksize"].number, expected[i].blksize);
        // A missing date must be an explicit null. Testing has() as well keeps a key that was left
        // out from passing as null.
        if (expected[i].created) EXPECT_EQ(d["created"].text, expected[i].created);
        else EXPECT_TRUE(d.has("created") && d["created"].isNull());
        EXPECT_EQ(d["blocks"].number, static_cast<std::int64_t>(expected[i].blocks));
    }

    // An unlabeled tape with one file shows the other nulls: the whole volume object and the
    // attributes that only labels could give.
    TapeSpec plain;
    plain.labeled = false;
    plain.files = {tapeFile("", "U", 0, 0, {ebcdic("ONE")})};
    ASSERT_TRUE(writeFile(dir.file("plain.aws"), buildAwsTape(plain)));
    const RunResult unlabeled = runOpl({"-s", "-json", "-file", "1", dir.file("plain.aws")});
    EXPECT_EQ(unlabeled.status, 0);
    const auto none = parseJson(unlabeled.out, error);
    ASSERT_TRUE(none) << error;
    EXPECT_TRUE((*none).has("volume") && (*none)["volume"].isNull());
    ASSERT_EQ((*none)["dataSets"].items.size(), 1u);
    const JsonValue& only = (*none)["dataSets"][0];
    // These are the fields the text report leaves out for such a file. In JSON the keys stay, so a
    // reader can rely on the same set of keys for labeled and unlabeled tapes.
    for (const char* key : {"dsn", "lrecl", "blksize", "created"})
        EXPECT_TRUE(only.has(key) && only[key].isNull()) << key;
    EXPECT_EQ(only["recfm"].text, "U");
    EXPECT_EQ(only["blocks"].number, 1);
}

TEST(TapeSummary, DamagedImagesEndWithTheOffset) {
    TempDir dir;
    TapeSpec tape;
    tape.files = {tapeFile("USER1.CARDS", "FB", 80, 800, cards(25)),
                  tapeFile("USER1.VARIABLE", "VB", 255, 3000, {ebcdic("ONE"), ebcdic("TWO")})};
    const Bytes whole = buildAwsTape(tape);
    Bytes cut = whole;
    // Takes 200 bytes off the end, so the image stops before its structure is complete.
    cut.resize(whole.size() - 200);
    // A block descriptor word beyond its block: only the deblocking of file 2 sees it.
    std::vector<TapeBlock> blocks = tapeBlocks(tape);
    // The block list also holds labels, so the wanted block is found by its content and not by a
    // position that would shift with the labels. The flag limits the damage to the first match,
    // and the assertion after the loop keeps the case from passing on an undamaged image.
    const Bytes firstVb = blockTapeFile(tape.files[1]).front();
    bool damaged = false;
    for (TapeBlock& b : blocks)
        if (!damaged && b.data == firstVb) {
            // The first two bytes of the block descriptor are the block's length. The block has 4
            // + 7 + 7 = 18 bytes, X'0012'; with this byte changed it claims X'7F12', or 32530.
            b.data[0] = 0x7F;
            damaged = true;
        }
    ASSERT_TRUE(damaged);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {{"cut.aws", cut}, {"bdw.aws", writeAws(blocks)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        // Both forms must leave standard output empty, although in the second image file 1 can be
        // read to its end before the damage in file 2 is met.
        for (const bool json : {false, true}) {
            const RunResult r = json ? runOpl({"-s", "-json", path}) : runOpl({"-s", path});
            EXPECT_EQ(r.status, 16);
            EXPECT_EQ(r.out, "");
            // rfind with position 0 tests for a prefix: the message must follow the banner
            // directly and start with the path.
            EXPECT_EQ(r.err.rfind(BANNER + path + ": Invalid tape image (", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(" at offset "), std::string::npos) << r.err;
        }
    }
}

TEST(TapeSummary, HetImageFromHetupdGivesTheSameSummary) {
    if (!haveHerculesTapeTools()) GTEST_SKIP() << "hetmap, hetget and hetupd (Debian package hercules) are not installed";
    TempDir dir;
    const TapeSpec tape = labeledTape();
    const std::string aws = dir.file("tape.aws");
    ASSERT_TRUE(writeFile(aws, buildAwsTape(tape)));
    // hetupd compresses with zlib for -z and with bzip2 for -b, so both methods of reading are
    // exercised.
    for (const char* method : {"-z", "-b"}) {
        SCOPED_TRACE(method);
        const std::string het = dir.file(std::string("tape") + method + ".het");
        ASSERT_EQ(std::system(("hetupd " + std::string(method) + " " + aws + " " + het + " >/dev/null 2>&1").c_str()), 0);
        // Proves that the tool really rewrote the image. Were the two files equal, the run below
        // would only repeat the AWS test.
        ASSERT_NE(readFileText(het), readFileText(aws));
        const RunResult r = runOpl({"-s", het});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "File:      " + het + "\n" + labeledReportBody(tape));
    }
}

// The first bytes decide what a file is, not its name.
TEST(TapeSummary, KindIsNotTakenFromTheName) {
    // The names are swapped on purpose: a tape image is called .xmi and a transmitted file .aws.
    // Volume is expected only for the first, From Node and the DSN for the second.
    TempDir dir;
    TapeSpec tape;
    tape.files = {tapeFile("USER1.CARDS", "FB", 80, 800, cards(2))};
    ASSERT_TRUE(writeFile(dir.file("tape.xmi"), buildAwsTape(tape)));
    XmitSpec spec;
    spec.dataSets.push_back(sequentialDataSet("A.B", RECFM_F | RECFM_B, 80, 3200, {"ONE"}));
    ASSERT_TRUE(writeFile(dir.file("file.aws"), buildXmit(spec)));

    const RunResult asTape = runOpl({"-s", dir.file("tape.xmi")});
    EXPECT_EQ(asTape.status, 0) << asTape.err;
    EXPECT_NE(asTape.out.find("\nVolume:    PELTAP\n"), std::string::npos) << asTape.out;
    const RunResult asXmit = runOpl({"-s", dir.file("file.aws")});
    EXPECT_EQ(asXmit.status, 0) << asXmit.err;
    EXPECT_NE(asXmit.out.find("\nFrom Node: "), std::string::npos) << asXmit.out;
    EXPECT_NE(asXmit.out.find("\nDSN:       A.B\n"), std::string::npos) << asXmit.out;
}

// Every mode takes a tape as a tape: none tries it as a transmitted file.
TEST(TapeSummary, EveryModeTellsATapeByItsFirstBytes) {
    TempDir dir;
    TapeSpec tape;
    tape.files = {tapeFile("USER1.CARDS", "FB", 80, 800, cards(2))};
    const std::string path = dir.file("tape.xmi");
    ASSERT_TRUE(writeFile(path, buildAwsTape(tape)));
    // The last entry is the run without any option, with only the path as argument.
    const std::vector<std::vector<std::string>> modes = {
        {"-s"}, {"-l"}, {"-l", "-json"}, {"-e", "-file", "1", "-type", "text", "-out", dir.file("out.txt")}, {}};
    // Copied by value because the path is appended to each list.
    for (std::vector<std::string> args : modes) {
        args.push_back(path);
        RunSettings settings;
        // A mode that asks for commands gets end of input at once and cannot hang the test.
        settings.inputSource = InputSource::devNull;
        const RunResult r = runOpl(args, settings);
        // The path has been appended by now, so front() is valid even for the empty list, where it
        // names the path. The status is not checked, since this test is only about which kind of
        // file the messages speak of.
        SCOPED_TRACE(args.front());
        EXPECT_EQ(r.err.find("TSO TRANSMIT"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("hint:"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace opl
