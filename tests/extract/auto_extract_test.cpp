// -type auto writes each member as what it holds, and &e names the file by it.
#include <gtest/gtest.h>

#include <filesystem>

#include "distribution_fixture.h"
#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;
using namespace distributiontest;

// The tool writes into folders that exist.
void makeFolders(const TempDir& dir, std::initializer_list<const char*> names) {
    // create_directories accepts a folder that already exists and makes missing parents as well.
    for (const char* name : names) std::filesystem::create_directories(dir.file(name));
}

// The input is always dist.xmi in the test's folder, so a test must write that file and make the
// pattern's folder before calling this.
RunResult extractAll(const TempDir& dir, const std::string& type, const std::string& pattern) {
    return runOpl({"-e", "-all", "-defaults", "-type", type, "-strip", "-unix", "-out", dir.file(pattern),
                   dir.file("dist.xmi")});
}

TEST(AutoExtract, EachMemberIsWrittenAsWhatItHolds) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("dist.xmi"), buildPdsXmit(distribution())));
    makeFolders(dir, {"out", "from-nested", "from-inner"});
    const RunResult r = extractAll(dir, "auto", "out/&m.&e");
    ASSERT_EQ(r.status, 0) << r.err;
    // The extension comes from the content: NESTED and NOTES, a library and a sequential data set,
    // both become .xmi, while the packed member is named for the text it expands to.
    EXPECT_EQ(listDirectory(dir.file("out")),
              (std::vector<std::string>{"jcl.txt", "nested.xmi", "notes.xmi", "packed.txt", "picture.jpg",
                                        "readme.txt"}));
    // With -strip and -unix a line ends in a bare LF with no blanks before it, which is what the
    // expected text spells out.
    EXPECT_EQ(readFileText(dir.file("out/jcl.txt")), "//USER1A JOB (ACCT),'TEST'\n//STEP1 EXEC PGM=IEFBR14\n");
    // ASCII: the bytes without the pad of the last record.
    EXPECT_EQ(readFileText(dir.file("out/readme.txt")), ASCII_TEXT);
    // Binary and transmitted files: the records' bytes joined.
    EXPECT_EQ(readBytes(dir.file("out/picture.jpg")), joined(cards(jpegBytes())));
    // Equal to the built file to the last byte, so nothing of the transmitted file was translated,
    // stripped or added when its records were joined.
    EXPECT_EQ(readBytes(dir.file("out/nested.xmi")), buildPdsXmit(innerLibrary()));
    EXPECT_EQ(readBytes(dir.file("out/notes.xmi")), sequentialXmit({"NOTE ONE", "NOTE TWO"}));
    // The file is a whole number of 80-byte records, so its end needs no pad.
    EXPECT_EQ(readBytes(dir.file("out/nested.xmi")).size() % 80, 0u);
    // Packed: expanded, then text.
    EXPECT_EQ(readFileText(dir.file("out/packed.txt")), "      AB***\n");
}

// The extension names the content found whatever the type writes.
TEST(AutoExtract, ExtensionNamesTheContentWithEveryType) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("dist.xmi"), buildPdsXmit(distribution())));
    makeFolders(dir, {"out", "from-nested", "from-inner"});
    // &M keeps the member name in upper case, where &m in the other tests gives lower case. Both
    // names after -m are members to extract.
    const RunResult r = runOpl({"-e", "-m", "PICTURE", "NESTED", "-type", "ibm", "-out", dir.file("out/&M.&e"),
                                dir.file("dist.xmi")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listDirectory(dir.file("out")), (std::vector<std::string>{"NESTED.xmi", "PICTURE.jpg"}));
    // For a picture -type ibm gives the same joined bytes that -type auto gives.
    EXPECT_EQ(readBytes(dir.file("out/PICTURE.jpg")), joined(cards(jpegBytes())));
}

// A nested file taken out as -type auto is the file that was transmitted inside, so an
// extract of it gives what an extract of the original gives.
TEST(AutoExtract, NestedFileExtractsAsTheOriginal) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("dist.xmi"), buildPdsXmit(distribution())));
    makeFolders(dir, {"out", "from-nested", "from-inner"});
    // The reference: the inner library written directly, without ever having been a member of
    // another file.
    ASSERT_TRUE(writeFile(dir.file("inner.xmi"), buildPdsXmit(innerLibrary())));
    // This has to come before the loop, whose first input, out/nested.xmi, is made by it.
    ASSERT_EQ(extractAll(dir, "auto", "out/&m.&e").status, 0);
    for (const char* input : {"out/nested.xmi", "inner.xmi"}) {
        // The first letter of the input picks the folder: out/nested.xmi goes to from-nested and
        // inner.xmi to from-inner. Kept apart, the second run meets no files of the first.
        const RunResult r = runOpl({"-e", "-all", "-defaults", "-type", "text", "-strip", "-unix", "-out",
                                    dir.file(std::string("from-") + (input[0] == 'o' ? "nested" : "inner") + "/&m.txt"),
                                    dir.file(input)});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    for (const char* name : {"hello.txt", "world.txt"})
        EXPECT_EQ(readFileText(dir.file(std::string("from-nested/") + name)),
                  readFileText(dir.file(std::string("from-inner/") + name)));
}

TEST(AutoExtract, SequentialDataSetIsWrittenAsWhatItHolds) {
    TempDir dir;
    XmitSpec spec;
    DataSetSpec data = sequentialDataSet("USER1.PIC", RECFM_F | RECFM_B, 80, 3120, {});
    // One record for each card of the picture, in order, so joining the records gives back the
    // cards.
    for (const Bytes& card : cards(jpegBytes())) data.data.push_back(dataRecord(card));
    spec.dataSets = {data};
    ASSERT_TRUE(writeFile(dir.file("pic.xmi"), buildXmit(spec)));
    // A sequential data set has no members, so there is no -all or -m, and &e is the only variable
    // in the pattern.
    const RunResult r = runOpl({"-e", "-defaults", "-type", "auto", "-out", dir.file("picture.&e"), dir.file("pic.xmi")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The comparison is with the joined cards and not with jpegBytes() itself: whatever the
    // cutting into cards adds at the end stays in a binary file, unlike the pad of ASCII text.
    EXPECT_EQ(readBytes(dir.file("picture.jpg")), joined(cards(jpegBytes())));
}

// Without -type auto and &e nothing reads ahead: a text extract is the text of the bytes.
TEST(AutoExtract, TextTypeStillWritesText) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("dist.xmi"), buildPdsXmit(distribution())));
    makeFolders(dir, {"out", "from-nested", "from-inner"});
    ASSERT_EQ(extractAll(dir, "text", "out/&m.txt").status, 0);
    // Six files, as many as -type auto writes from the same library: the type changes the content,
    // not which members are extracted.
    EXPECT_EQ(listDirectory(dir.file("out")).size(), 6u);
    // README holds ASCII, so handling its bytes as ordinary member text gives something other than
    // ASCII_TEXT.
    EXPECT_NE(readFileText(dir.file("out/readme.txt")), ASCII_TEXT);
}

TEST(AutoExtractSamples, JpegMemberIsBinaryAndTheOthersText) {
    const std::string sample = samplePath("pds-fb80.xmi");
    if (sample.empty()) GTEST_SKIP() << "../shared/samples is absent";
    TempDir dir;
    makeFolders(dir, {"auto", "ibm", "text"});
    // Neither -strip nor -unix is given in the three runs of this test, so their outputs have the
    // same line form and can be compared directly.
    const RunResult r =
        runOpl({"-e", "-all", "-defaults", "-type", "auto", "-out", dir.file("auto/&m.&e"), sample});
    ASSERT_EQ(r.status, 0) << r.err;
    // This run and the next make the references: the picture's bytes by -type ibm, and the other
    // members by -type text.
    const RunResult ibm = runOpl({"-e", "-m", "JES2JPG", "-type", "ibm", "-out", dir.file("ibm/&m"), sample});
    ASSERT_EQ(ibm.status, 0) << ibm.err;
    const RunResult plain = runOpl({"-e", "-all", "-defaults", "-type", "text", "-out", dir.file("text/&m.txt"), sample});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> names = listDirectory(dir.file("auto"));
    // The exact list shows that just one member was found to be a picture and that no other was
    // taken for binary.
    EXPECT_EQ(names, (std::vector<std::string>{"jes2hist.txt", "jes2jpg.jpg", "snake.txt", "xmit.txt"}));
    EXPECT_EQ(readBytes(dir.file("auto/jes2jpg.jpg")), readBytes(dir.file("ibm/jes2jpg")));
    for (const char* name : {"jes2hist.txt", "snake.txt", "xmit.txt"})
        EXPECT_EQ(readFileText(dir.file(std::string("auto/") + name)), readFileText(dir.file(std::string("text/") + name)));
}

}  // namespace
}  // namespace opl

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// The members of a load library are load modules: -type auto writes their report, as text does.
TEST(AutoExtractSamples, LoadLibraryGivesTheLoadModuleReport) {
    const std::string sample = samplePath("loadlib-rpf.xmi");
    if (sample.empty()) GTEST_SKIP() << "../shared/samples is absent";
    TempDir dir;
    std::filesystem::create_directories(dir.file("auto"));
    std::filesystem::create_directories(dir.file("text"));
    const RunResult a = runOpl({"-e", "-all", "-defaults", "-type", "auto", "-out", dir.file("auto/&m.&e"), sample});
    const RunResult t = runOpl({"-e", "-all", "-defaults", "-type", "text", "-out", dir.file("text/&m.txt"), sample});
    // The runs are held to each other and not to status 0; what matters here is that auto ends as
    // text does.
    ASSERT_EQ(a.status, t.status) << a.err;
    const std::vector<std::string> names = listDirectory(dir.file("text"));
    // Two empty folders would agree with each other and leave the loop below nothing to compare,
    // so an empty result is refused first.
    ASSERT_FALSE(names.empty());
    // Equal names also show that &e gave txt for the load modules, since the text run has .txt
    // fixed in its pattern.
    EXPECT_EQ(listDirectory(dir.file("auto")), names);
    for (const std::string& name : names)
        EXPECT_EQ(readFileText(dir.file("auto/" + name)), readFileText(dir.file("text/" + name))) << name;
}

}  // namespace
}  // namespace opl

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;
using namespace distributiontest;

// ASCII in a sequential data set: its bytes, without the pad of the last record.
TEST(AutoExtract, SequentialAsciiLosesThePadOfItsLastRecord) {
    TempDir dir;
    XmitSpec spec;
    DataSetSpec data = sequentialDataSet("USER1.README", RECFM_F | RECFM_B, 80, 3120, {});
    // With the text spread over several records, the exact comparison at the end shows two things:
    // records are joined with nothing between them, and only the end of the last one is trimmed.
    const std::string text = ASCII_TEXT + ASCII_TEXT + ASCII_TEXT;  // more than one record
    for (const Bytes& card : cards(Bytes(text.begin(), text.end()))) data.data.push_back(dataRecord(card));
    spec.dataSets = {data};
    ASSERT_TRUE(writeFile(dir.file("readme.xmi"), buildXmit(spec)));
    // There is no -strip here, so the pad goes because the content was found to be ASCII and not
    // because blanks were asked to be removed.
    const RunResult r =
        runOpl({"-e", "-defaults", "-type", "auto", "-out", dir.file("readme.&e"), dir.file("readme.xmi")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileText(dir.file("readme.txt")), text);
}

}  // namespace
}  // namespace opl
