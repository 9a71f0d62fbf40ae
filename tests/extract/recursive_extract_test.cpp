// -recursive: members that hold transmitted files are written, then unpacked beside them
// the same way, to any depth up to the limit; damage in one does not stop the rest.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "distribution_fixture.h"
#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;
using namespace distributiontest;
namespace fs = std::filesystem;

// Every file under the folder, by its path relative to it, with its bytes.
std::map<std::string, Bytes> tree(const std::string& root) {
    std::map<std::string, Bytes> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = readBytes(e.path().string());
    return out;
}

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

RunResult unpack(const TempDir& dir, const std::string& input, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-e", "-all", "-defaults", "-type", "auto", "-recursive", "-strip", "-unix",
                                     "-out", dir.file("out/&m.&e")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir.file(input));
    return runOpl(args);
}

TEST(RecursiveExtract, WritesTheWholeTreeByteForByte) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("dist.xmi"), buildPdsXmit(distribution())));
    fs::create_directories(dir.file("out"));
    const RunResult r = unpack(dir, "dist.xmi");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::string, Bytes> expected = {
        {"jcl.txt", textBytes("//USER1A JOB (ACCT),'TEST'\n//STEP1 EXEC PGM=IEFBR14\n")},
        {"readme.txt", textBytes(ASCII_TEXT)},
        {"picture.jpg", joined(cards(jpegBytes()))},
        {"packed.txt", textBytes("      AB***\n")},
        {"nested.xmi", buildPdsXmit(innerLibrary())},
        {"notes.xmi", sequentialXmit({"NOTE ONE", "NOTE TWO"})},
        {"nested/hello.txt", textBytes("HELLO FROM INSIDE\n")},
        {"nested/world.txt", textBytes("SECOND\n")},
        {"nested/deeper.xmi", sequentialXmit({"THIRD LEVEL"})},
        {"nested/deeper/deeper.txt", textBytes("THIRD LEVEL\n")},
        {"notes/notes.txt", textBytes("NOTE ONE\nNOTE TWO\n")},
    };
    EXPECT_EQ(tree(dir.file("out")), expected);
    // The totals count every level; the lines name the nested paths.
    EXPECT_NE(r.out.find("Files created:  11\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(dir.file("out/nested/deeper/deeper.txt") + " created with 1 records\n"), std::string::npos)
        << r.out;
}

// What a nested level writes is what an extract of the nested file on its own writes.
TEST(RecursiveExtract, NestedResultsEqualASeparateExtract) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("dist.xmi"), buildPdsXmit(distribution())));
    ASSERT_TRUE(writeFile(dir.file("inner.xmi"), buildPdsXmit(innerLibrary())));
    fs::create_directories(dir.file("out"));
    ASSERT_EQ(unpack(dir, "dist.xmi").status, 0);
    TempDir alone;
    ASSERT_TRUE(writeFile(alone.file("inner.xmi"), buildPdsXmit(innerLibrary())));
    fs::create_directories(alone.file("out"));
    ASSERT_EQ(unpack(alone, "inner.xmi").status, 0);
    std::map<std::string, Bytes> nested;
    for (const auto& [path, bytes] : tree(dir.file("out/nested"))) nested[path] = bytes;
    EXPECT_EQ(nested, tree(alone.file("out")));
}

// Without -recursive a transmitted member is only written.
TEST(RecursiveExtract, OnlyWithTheOption) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("dist.xmi"), buildPdsXmit(distribution())));
    fs::create_directories(dir.file("out"));
    const RunResult r = runOpl({"-e", "-all", "-defaults", "-type", "auto", "-out", dir.file("out/&m.&e"),
                                dir.file("dist.xmi")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree(dir.file("out")).size(), 6u);
    const RunResult refused = runOpl({"-e", "-all", "-defaults", "-type", "text", "-recursive", "-out",
                                      dir.file("out/&m.&e"), dir.file("dist.xmi")});
    EXPECT_EQ(refused.status, 16);
    EXPECT_NE(refused.err.find("The -recursive option needs -type auto!\n"), std::string::npos) << refused.err;
}

// A damaged nested file gets its message under the members it lies in; the rest goes on.
TEST(RecursiveExtract, DamagedNestedFileIsReportedAndTheRestWritten) {
    TempDir dir;
    PdsSpec pds = distribution();
    Bytes broken = buildPdsXmit(innerLibrary());
    broken.resize(broken.size() - 400);  // the end of the member data is missing
    pds.members[4] = bytesMember("NESTED", broken);
    ASSERT_TRUE(writeFile(dir.file("dist.xmi"), buildPdsXmit(pds)));
    fs::create_directories(dir.file("out"));
    const RunResult r = unpack(dir, "dist.xmi");
    EXPECT_GE(r.status, 4);
    EXPECT_NE(r.err.find(dir.file("dist.xmi") + "(NESTED): "), std::string::npos) << r.err;
    const std::map<std::string, Bytes> written = tree(dir.file("out"));
    EXPECT_TRUE(written.count("notes/notes.txt")) << r.out;
    EXPECT_TRUE(written.count("jcl.txt"));
}

// Each level deeper is one more transmitted file around the last; beyond eight levels
// the file is written and not opened.
Bytes nestedTimes(int levels) {
    Bytes inner = sequentialXmit({"BOTTOM"});
    for (int i = 0; i < levels; ++i) {
        PdsSpec pds = pdsSpec("USER1.LEVEL");
        pds.members = {bytesMember("LEVEL", inner)};
        inner = buildPdsXmit(pds);
    }
    return inner;
}

TEST(RecursiveExtract, DepthIsLimitedToEight) {
    for (const auto& [levels, opened] : {std::pair{8, true}, std::pair{9, false}}) {
        TempDir dir;
        ASSERT_TRUE(writeFile(dir.file("deep.xmi"), nestedTimes(levels)));
        fs::create_directories(dir.file("out"));
        const RunResult r = unpack(dir, "deep.xmi");
        std::string bottom = "out";
        for (int i = 1; i < levels; ++i) bottom += "/level";
        // The innermost PDS writes level.xmi, a sequential transmitted file, which is
        // unpacked at depth `levels`.
        EXPECT_TRUE(fileExists(dir.file(bottom + "/level.xmi"))) << levels;
        EXPECT_EQ(fileExists(dir.file(bottom + "/level/level.txt")), opened) << levels << r.out << r.err;
        if (opened) {
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            EXPECT_EQ(r.status, 4);
            EXPECT_NE(r.err.find("nested deeper than 8 levels"), std::string::npos) << r.err;
        }
    }
}

// A nested member named ".." or with a slash never leaves its folder; a nested name that
// is already written is kept under the replace rules.
TEST(RecursiveExtract, NestedNamesStayInTheirFolder) {
    TempDir dir;
    PdsSpec inner = pdsSpec("USER1.INNER");
    inner.members = {textMember("..", {"UP"}), textMember("A/B", {"SLASH"}), textMember("HELLO", {"NEW"})};
    PdsSpec pds = pdsSpec("USER1.DIST");
    pds.members = {bytesMember("NESTED", buildPdsXmit(inner))};
    ASSERT_TRUE(writeFile(dir.file("dist.xmi"), buildPdsXmit(pds)));
    fs::create_directories(dir.file("out/nested"));
    ASSERT_TRUE(writeFile(dir.file("out/nested/hello.txt"), textBytes("OLD\n")));
    const RunResult r = unpack(dir, "dist.xmi");
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_EQ(tree(dir.path()).size(), 3u);  // dist.xmi, out/nested.xmi, out/nested/hello.txt
    EXPECT_EQ(readFileText(dir.file("out/nested/hello.txt")), "OLD\n");
    EXPECT_NE(r.out.find("out/nested/hello.txt exists, skipped"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace opl
