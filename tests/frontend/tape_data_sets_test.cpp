// -l, -e and the dialogue on the data sets of a tape image: a library unloaded to tape
// reads as the same library sent as a transmitted file, and a tape's sequential files
// extract to their records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "load_module_builder.h"
#include "pds_builder.h"
#include "program_runner.h"
#include "tape_builder.h"

namespace opl {
namespace {

using namespace fixture;
namespace fs = std::filesystem;

// Three text members, one with an alias and one without ISPF statistics. Other tests compare
// against literal results taken from here, such as three extracted files named after ALPHA, BETA
// and GAMMA, so adding or renaming a member means updating those too.
PdsSpec sourceLibrary() {
    PdsSpec pds = pdsSpec("USER1.TAPE.SOURCE");
    pds.members = {textMember("ALPHA", {"//ALPHA JOB", "//S1 EXEC PGM=IEFBR14", "//* A LINE THAT IS LONGER"}, IspfStats{}),
                   textMember("BETA", {"HELLO", "", "  TABS AND SPACES  "}),
                   textMember("GAMMA", {"ONE LINE"}, IspfStats{})};
    // The alias adds no file of its own: tests that extract everything expect three files, not
    // four.
    pds.members[0].aliases = {{"ALPHA2"}};
    return pds;
}

// Two minimal load modules. The 0x10 given to sdEntry equals the 16 bytes of text placed at 0, so
// change both together.
PdsSpec loadLibrary() {
    PdsSpec lib = loadLibrarySpec("USER1.TAPE.LOAD");
    for (const char* name : {"PROGB", "PROGA"}) {
        LoadModuleSpec m;
        m.cesd = {sdEntry(name, 0, 0x10)};
        m.text = {{0, Bytes(16, 0x47)}};
        lib.members.push_back(loadModuleMember(name, loadModuleRecords(m), moduleStats(m)));
    }
    return lib;
}

// Numbered EBCDIC records whose lengths vary through the i % 7 trailing asterisks: record 9 is
// "RECORD 9**", 10 bytes. A width of 0 keeps those lengths; any other width pads with EBCDIC
// blanks (0x40), and resize would cut a longer record. textOf repeats this formula and must change
// with it.
std::vector<Bytes> lines(int n, std::size_t width) {
    std::vector<Bytes> out;
    for (int i = 0; i < n; ++i) out.push_back(ebcdic("RECORD " + std::to_string(i) + std::string(i % 7, '*')));
    for (Bytes& b : out)
        if (width != 0) b.resize(width, 0x40);
    return out;
}

// A tape of a sequential file, the library's unload, a second unload (a load library),
// and the library's unload again in blocked spanned records, so that records (and the
// count fields the extract comes back to) start inside blocks.
TapeSpec libraryTape(const PdsSpec& pds) {
    // Tests address these files by position: 1 is sequential, 2 the unload of pds, 3 the load
    // library, 4 the unload of pds again in VBS form. File 3 does not depend on pds. Reordering
    // breaks each -file number used below.
    TapeSpec tape;
    TapeFileSpec blocked = tapeFile(pds.dsn, "VBS", 32760, 1000, unloadRecords(pds));
    tape.files = {tapeFile("USER1.SEQ", "FB", 80, 800, lines(12, 80)), unloadTapeFile(pds),
                  unloadTapeFile(loadLibrary(), 6144), blocked};
    return tape;
}

// Every file under `root` with its bytes, by its path below it.
std::map<std::string, std::string> filesUnder(const std::string& root) {
    std::map<std::string, std::string> files;
    // A missing folder counts as having no files; the directory iterator would throw on it.
    if (!fs::exists(root)) return files;
    // Directories themselves are skipped, so an empty subfolder makes no difference to a
    // comparison.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = readFileText(e.path().string());
    return files;
}

// A listing from its data set on: a tape has no origin (node, user, time), and its
// library is one data set among the tape's files.
std::string fromDataSet(const std::string& listing) {
    // The text listing's heading is tried first, then the JSON key with its indentation. If
    // neither is found the whole listing comes back, so unexpected output still shows up in the
    // comparison.
    for (const char* start : {"Type:", "      \"type\":"})
        if (const auto at = listing.find(start); at != std::string::npos) return listing.substr(at);
    return listing;
}

// The same run on the transmitted file and on the tape, each named "lib" in its own folder.
struct Pair {
    // Must stay the first member: the two folder paths below are initialised from it, and members
    // are constructed in order of declaration.
    TempDir dir;
    std::string xmitFolder = dir.file("x");
    std::string tapeFolder = dir.file("t");

    // Creates both out folders before any run, since the extract patterns write to out/ relative
    // to the working directory. The checks are EXPECT because gtest's ASSERT macros return from
    // the function and cannot be used in a constructor.
    Pair(const Bytes& xmit, const Bytes& tape) {
        fs::create_directories(xmitFolder + "/out");
        fs::create_directories(tapeFolder + "/out");
        EXPECT_TRUE(writeFile(xmitFolder + "/lib", xmit));
        EXPECT_TRUE(writeFile(tapeFolder + "/lib", tape));
    }
    // Runs inside the given folder and appends "lib" as the last argument, so both sides see the
    // same relative file name and their messages can be compared directly. With the null device as
    // input, a question meets end of file and cannot hang the test. The arguments are taken by
    // value, so the caller's list stays unchanged.
    RunResult run(const std::string& folder, std::vector<std::string> args) const {
        RunSettings settings;
        settings.workingDirectory = folder;
        settings.inputSource = InputSource::devNull;
        args.push_back("lib");
        return runOpl(args, settings);
    }
};

struct SameCase {
    const char* name;
    std::vector<std::string> xmitArgs;  // -file of the tape's file is added for the tape
    const char* tapeFile;
    // Selects the library for the transmitted side and must agree with tapeFile: true goes with
    // "3", false with "2" or "4".
    bool loadLibrary = false;
};

class SameLibrary : public ::testing::TestWithParam<SameCase> {};

// The transmitted file's run is the reference and has to succeed before the tape's run is held
// against it. Standard output is compared from the data set on, standard error in full, and then
// the files written under out.
TEST_P(SameLibrary, ByTapeAndByTransmittedFile) {
    const SameCase& c = GetParam();
    const PdsSpec pds = c.loadLibrary ? loadLibrary() : sourceLibrary();
    // The tape is built from the source library even for load library cases, because libraryTape
    // adds the load library itself as file 3.
    const Pair pair(buildPdsXmit(pds), buildAwsTape(libraryTape(sourceLibrary())));
    std::vector<std::string> tapeArgs = c.xmitArgs;
    tapeArgs.insert(tapeArgs.end(), {"-file", c.tapeFile});
    const RunResult fromXmit = pair.run(pair.xmitFolder, c.xmitArgs);
    const RunResult fromTape = pair.run(pair.tapeFolder, tapeArgs);
    ASSERT_EQ(fromXmit.status, 0) << fromXmit.err;
    EXPECT_EQ(fromTape.status, 0) << fromTape.err;
    EXPECT_EQ(fromDataSet(fromTape.out), fromDataSet(fromXmit.out));
    EXPECT_EQ(fromTape.err, fromXmit.err);
    const auto xmitFiles = filesUnder(pair.xmitFolder + "/out");
    EXPECT_EQ(filesUnder(pair.tapeFolder + "/out"), xmitFiles);
    // Two empty folders would compare equal, so an extract must also have written something.
    if (c.xmitArgs[0] == "-e") {
        EXPECT_FALSE(xmitFiles.empty());
    }
}

// The name of each case becomes part of the gtest test name, so it must be unique and hold no
// characters gtest refuses there, such as blanks or hyphens.
INSTANTIATE_TEST_SUITE_P(
    Modes, SameLibrary,
    ::testing::Values(
        SameCase{"List", {"-l"}, "2"}, SameCase{"ListJson", {"-l", "-json"}, "2"},
        SameCase{"ListContent", {"-l", "-content"}, "2"},
        SameCase{"Text", {"-e", "-all", "-type", "text", "-out", "out/&m.txt", "-defaults"}, "2"},
        SameCase{"Convert", {"-e", "-all", "-type", "convert", "-format", "vb", "-out", "out/&M", "-defaults"}, "2"},
        SameCase{"Dump", {"-e", "-m", "BETA", "-type", "dump", "-out", "out/&M", "-defaults"}, "2"},
        SameCase{"Auto", {"-e", "-all", "-type", "auto", "-out", "out/&m.&e", "-defaults"}, "2"},
        SameCase{"Pattern", {"-e", "-m", "ALPHA*", "-type", "text", "-out", "out/&M", "-defaults"}, "2"},
        SameCase{"BlockedContent", {"-l", "-content"}, "4"},
        SameCase{"BlockedAuto", {"-e", "-all", "-type", "auto", "-out", "out/&m.&e", "-defaults"}, "4"},
        SameCase{"BlockedDump", {"-e", "-m", "GAMMA", "-type", "dump", "-out", "out/&M", "-defaults"}, "4"},
        SameCase{"LoadList", {"-l", "-json"}, "3", true},
        SameCase{"LoadReport", {"-e", "-all", "-type", "text", "-out", "out/&m.txt", "-defaults"}, "3", true}),
    [](const ::testing::TestParamInfo<SameCase>& info) { return info.param.name; });

TEST(TapeDataSets, HetImageByHetupdReadsAsTheTransmittedLibrary) {
    // The shell's exit status tells whether hetupd is on the path; without it the test is skipped,
    // not failed.
    if (std::system("command -v hetupd >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "hetupd (Debian package hercules) is not installed";
    const Pair pair(buildPdsXmit(sourceLibrary()), buildAwsTape(libraryTape(sourceLibrary())));
    const std::string aws = pair.tapeFolder + "/lib";
    const std::string het = pair.tapeFolder + "/lib.het";
    ASSERT_EQ(std::system(("hetupd -z " + aws + " " + het + " >/dev/null 2>&1").c_str()), 0);
    // The compressed image takes the place of the AWS one under the same name, because Pair::run
    // passes "lib" and the messages and listings name the file.
    fs::rename(het, aws);
    // The first element spells out its type so that the element type of the braced list can be
    // deduced; the second then converts to it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-l"}, {"-e", "-all", "-type", "text", "-out", "out/&m.txt", "-defaults"}}) {
        std::vector<std::string> tapeArgs = args;
        tapeArgs.insert(tapeArgs.end(), {"-file", "2"});
        const RunResult fromXmit = pair.run(pair.xmitFolder, args);
        const RunResult fromTape = pair.run(pair.tapeFolder, tapeArgs);
        EXPECT_EQ(fromTape.status, 0) << fromTape.err;
        EXPECT_EQ(fromDataSet(fromTape.out), fromDataSet(fromXmit.out));
    }
    EXPECT_EQ(filesUnder(pair.tapeFolder + "/out"), filesUnder(pair.xmitFolder + "/out"));
    // The count rules out two equally empty folders: one file for each member and none for the
    // alias.
    EXPECT_EQ(filesUnder(pair.tapeFolder + "/out").size(), 3u);
}

// The text each record makes: EBCDIC letters and digits back to ASCII, trailing blanks gone.
std::string textOf(const std::vector<Bytes>& records) {
    // Takes just the number of records from its argument and rebuilds the text by the formula in
    // lines(); the bytes are not looked at. Two records give "RECORD 0" and "RECORD 1*", each
    // ended by a newline.
    std::string text;
    for (int i = 0; i < static_cast<int>(records.size()); ++i)
        text += "RECORD " + std::to_string(i) + std::string(i % 7, '*') + "\n";
    return text;
}

TEST(TapeDataSets, SequentialFilesExtractToTheirRecords) {
    const std::vector<Bytes> fixed = lines(25, 80);
    const std::vector<Bytes> variable = lines(40, 0);
    TapeSpec tape;
    // Neither file fits evenly in its blocks. The 25 fixed records of 80 bytes fill two blocks of
    // 800 and leave five over; the 40 variable ones hold 465 bytes plus 160 of RDWs, 625 in all,
    // against blocks of 400.
    tape.files = {tapeFile("USER1.FB", "FB", 80, 800, fixed), tapeFile("USER1.VB", "VB", 84, 400, variable)};
    TempDir dir;
    const std::string path = dir.file("seq.aws");
    ASSERT_TRUE(writeFile(path, buildAwsTape(tape)));
    for (const char* file : {"1", "2"}) {
        const std::string out = dir.file(std::string("file") + file + ".txt");
        const RunResult r = runOpl({"-e", "-file", file, "-type", "text", "-out", out, "-defaults", path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFileText(out), textOf(file[0] == '1' ? fixed : variable)) << "file " << file;
    }
    // The variable records keep their lengths: RDWs of 4 plus each record's own.
    const std::string binary = dir.file("vb.bin");
    const RunResult r = runOpl({"-e", "-file", "2", "-type", "convert", "-format", "4", "-out", binary, "-defaults", path});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (const Bytes& record : variable) {
        // The length in an RDW includes the RDW itself and is stored high byte first, followed by
        // two zero bytes. Record 9 with its 10 bytes gives 14, so 00 0E 00 00 comes before its
        // data, which stays in EBCDIC.
        const std::size_t n = record.size() + 4;
        expected += std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xFF), 0, 0};
        expected.append(record.begin(), record.end());
    }
    EXPECT_EQ(readFileText(binary), expected);
}

TEST(TapeDataSets, FileNumbersRefusedAsForATransmittedFile) {
    // The transmitted file's data set 1 is sequential, as the tape's file 1.
    XmitSpec xmit;
    // Listing members of a sequential data set is refused, which gives both sides an error to
    // compare.
    xmit.dataSets = {sequentialDataSet("USER1.SEQ", RECFM_F | RECFM_B, 80, 800, {"ONE", "TWO"})};
    const Pair pair(buildXmit(xmit), buildAwsTape(libraryTape(sourceLibrary())));
    struct Case {
        const char* xmitFile;
        const char* tapeFile;
    };
    for (const Case c : {Case{"1", "1"}}) {
        const RunResult fromXmit = pair.run(pair.xmitFolder, {"-l", "-file", c.xmitFile});
        const RunResult fromTape = pair.run(pair.tapeFolder, {"-l", "-file", c.tapeFile});
        EXPECT_NE(fromXmit.status, 0);
        EXPECT_EQ(fromTape.status, fromXmit.status) << fromTape.err;
        // The tape's message must equal the transmitted file's, apart from the file number. The
        // number is searched for with blanks on both sides, so digits inside other words do not
        // match, and one character is replaced, so xmitFile has to be a single digit.
        std::string expected = fromXmit.err;
        if (const auto at = expected.find(std::string(" ") + c.xmitFile + " "); at != std::string::npos)
            expected.replace(at + 1, 1, c.tapeFile);
        EXPECT_EQ(fromTape.err, expected);
        EXPECT_EQ(fromDataSet(fromTape.out), fromDataSet(fromXmit.out));
    }
}

TEST(TapeDataSets, FileBeyondTheTapeIsToldAsTheSummaryTellsIt) {
    const Pair pair(buildPdsXmit(sourceLibrary()), buildAwsTape(libraryTape(sourceLibrary())));
    // The tape has four files, so 7 is past its end. The summary's message is confirmed first and
    // then serves as the wording the list and extract runs must share.
    const RunResult summary = pair.run(pair.tapeFolder, {"-s", "-file", "7"});
    ASSERT_EQ(summary.status, 12) << summary.err;
    const std::string told = "Data set 7 is not on the tape!\n";
    ASSERT_NE(summary.err.find(told), std::string::npos) << summary.err;
    const std::vector<std::vector<std::string>> runs = {
        {"-l", "-file", "7"},
        {"-l", "-json", "-file", "7"},
        {"-e", "-file", "7", "-all", "-type", "text", "-out", "out/&M"},
        {"-e", "-file", "7", "-all", "-type", "text", "-out", "out/&M", "-defaults"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const RunResult r = pair.run(pair.tapeFolder, args);
        EXPECT_EQ(r.status, 12) << r.err;
        EXPECT_EQ(r.out, "");
        // Checked before the subtraction below: with a shorter text the unsigned difference would
        // wrap and substr would throw. The message must be the very end of standard error, with
        // nothing after it.
        ASSERT_GE(r.err.size(), told.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - told.size()), told) << r.err;
        EXPECT_EQ(r.err.find("transmitted"), std::string::npos) << r.err;
    }
    // None of the refused extracts may leave a file behind.
    EXPECT_TRUE(listDirectory(pair.tapeFolder + "/out").empty());
}

TEST(TapeDataSets, MenuSummaryIsTheTapesOwn) {
    const Pair pair(buildPdsXmit(sourceLibrary()), buildAwsTape(libraryTape(sourceLibrary())));
    const RunResult summary = pair.run(pair.tapeFolder, {"-s"});
    ASSERT_EQ(summary.status, 0) << summary.err;
    // The volume line shows that -s printed a tape summary, before its output becomes the
    // reference for the menu.
    ASSERT_NE(summary.out.find("Volume:    PELTAP"), std::string::npos) << summary.out;
    RunSettings settings;
    settings.workingDirectory = pair.tapeFolder;
    // One summary, then quit, so the question is asked twice and the summary stands between the
    // two.
    settings.input = "s\nq\n";
    const RunResult menu = runOpl({"lib"}, settings);
    EXPECT_EQ(menu.status, 0) << menu.err;
    // The whole tape summary stands between the two questions, as -s prints it.
    const std::string question = "Valid answers are: s[ummary], l[ist], e[xtract] and q[uit]: ";
    const auto first = menu.out.find(question);
    ASSERT_NE(first, std::string::npos) << menu.out;
    const auto shown = first + question.size();
    // The search starts after the first question. The newline at the front of the pattern
    // separates the summary from the next prompt and is not part of the text compared.
    const auto next = menu.out.find("\nWhat do you want to do with lib?", shown);
    ASSERT_NE(next, std::string::npos) << menu.out;
    EXPECT_EQ(menu.out.substr(shown, next - shown), summary.out);
}

// Damages one block in the middle of the tape and expects each extract type to end with status 16
// and a message naming file 2.
TEST(TapeDataSets, BlockCutShortInTheUnloadIsDamage) {
    std::vector<TapeBlock> blocks = tapeBlocks(libraryTape(sourceLibrary()));
    // The unload's last data block (member data) loses its second half: the chunks stay
    // sound, the block descriptor word at its start now says more than the block holds.
    std::size_t marks = 0, at = 0;
    while (marks < 5) marks += blocks[at++].tapeMark ? 1 : 0;
    at -= 2;
    // These two checks stop the test if the tape's layout changes and the index no longer lands on
    // a sizeable data block.
    ASSERT_FALSE(blocks[at].tapeMark);
    ASSERT_GT(blocks[at].data.size(), 100u);
    blocks[at].data.resize(blocks[at].data.size() / 2);
    TempDir dir;
    const std::string path = dir.file("cut.aws");
    ASSERT_TRUE(writeFile(path, writeAws(blocks)));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-type", "text"}, {"-type", "auto"}, {"-type", "dump"}}) {
        std::vector<std::string> run = {"-e", "-file", "2", "-all", "-out", dir.file("&M"), "-defaults", path};
        // The type options go right after -e, which keeps the path as the last argument.
        run.insert(run.begin() + 1, args.begin(), args.end());
        const RunResult r = runOpl(run);
        EXPECT_EQ(r.status, 16) << args[1] << ": " << r.err;
        EXPECT_NE(r.err.find("Invalid tape image (bad block descriptor word in file 2 at offset "), std::string::npos)
            << args[1] << ": " << r.err;
    }
}

// No -file is given: with -defaults, a member listing or extract passes over the sequential file 1
// and takes file 2, the first library on the tape.
TEST(TapeDataSets, DefaultsPickTheFirstLibraryForMembers) {
    const Pair pair(buildPdsXmit(sourceLibrary()), buildAwsTape(libraryTape(sourceLibrary())));
    const RunResult listed = pair.run(pair.tapeFolder, {"-l", "-defaults"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(fromDataSet(listed.out), fromDataSet(pair.run(pair.xmitFolder, {"-l"}).out));
    EXPECT_EQ(listed.out.find("From Node"), std::string::npos) << "a tape has no origin";
    const RunResult extracted = pair.run(pair.tapeFolder, {"-e", "-all", "-out", "out/&M", "-defaults"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(listDirectory(pair.tapeFolder + "/out"), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));
}

}  // namespace
}  // namespace opl

namespace opl {
namespace {

using namespace fixture;

// The transmitted file is extracted byte for byte to lib.xmi, and -recursive also unpacks its
// members into a folder named lib, the target without its extension. The members get lower case
// names there, with .txt chosen by the auto type.
TEST(TapeDataSets, TransmittedFileOnTapeUnpackedUnderRecursive) {
    const Bytes xmit = buildPdsXmit(sourceLibrary());
    TapeSpec tape;
    tape.files = {transmittedTapeFile("USER1.XMIT", xmit)};
    TempDir dir;
    const std::string path = dir.file("x.aws");
    ASSERT_TRUE(writeFile(path, buildAwsTape(tape)));
    const RunResult r = runOpl({"-e", "-file", "1", "-type", "auto", "-recursive", "-out", dir.file("lib.xmi"),
                                "-defaults", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileText(dir.file("lib.xmi")), std::string(xmit.begin(), xmit.end()));
    EXPECT_EQ(listDirectory(dir.file("lib")), (std::vector<std::string>{"alpha.txt", "beta.txt", "gamma.txt"}));
}

}  // namespace
}  // namespace opl

namespace opl {
namespace {

using namespace fixture;

// Even with -replace, an extract whose target is its own input must be refused with status 12, and
// the tape must still hold the bytes it was written with.
TEST(TapeDataSets, TheTapeItselfIsNoTarget) {
    TapeSpec tape;
    tape.files = {tapeFile("USER1.FB", "FB", 80, 800, lines(3, 80))};
    TempDir dir;
    const std::string path = dir.file("seq.aws");
    const Bytes image = buildAwsTape(tape);
    ASSERT_TRUE(writeFile(path, image));
    const RunResult r = runOpl({"-e", "-file", "1", "-type", "text", "-replace", "-out", path, "-defaults", path});
    EXPECT_EQ(r.status, 12) << r.err;
    EXPECT_NE(r.err.find("target is the transmitted file"), std::string::npos) << r.err;
    EXPECT_EQ(readFileText(path), std::string(image.begin(), image.end()));
}

}  // namespace
}  // namespace opl
