// -aliases link|symlink: each alias of a member written gets a link to its file, under
// the replace rules of files; without the option nothing changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "distribution_fixture.h"
#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace distributiontest;
namespace fs = std::filesystem;

// JCL has two aliases and OTHER has none, so one extract shows both a file that gets links and one
// that must stay alone.
PdsSpec libraryWithAliases() {
    PdsSpec pds = pdsSpec("USER1.JCL");
    pds.members = {textMember("JCL", {"//JOB1 JOB"}, IspfStats{}), textMember("OTHER", {"//JOB2 JOB"})};
    pds.members[0].aliases = {{"JOBCARD"}, {"JCL2"}};
    return pds;
}

// The extra options go in before the input file, which stays the last argument. &m gives names in
// lower case, so member JCL is looked for as out/jcl.txt.
RunResult extract(const TempDir& dir, std::vector<std::string> extra) {
    std::vector<std::string> args = {"-e", "-all", "-defaults", "-type", "text", "-out", dir.file("out/&m.txt")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir.file("lib.xmi"));
    return runOpl(args);
}

// A failed call is recorded as a test failure, but the zeroed struct is still returned and the
// caller goes on with it. With follow = false the name itself is examined, which is the way to
// tell a symbolic link from the file it points to.
struct stat statOf(const std::string& path, bool follow = true) {
    struct stat s {};
    EXPECT_EQ(follow ? ::stat(path.c_str(), &s) : ::lstat(path.c_str(), &s), 0) << path;
    return s;
}

class AliasLinks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(writeFile(dir.file("lib.xmi"), buildPdsXmit(libraryWithAliases())));
        fs::create_directories(dir.file("out"));
    }
    TempDir dir;
};

TEST_F(AliasLinks, HardLinksShareTheMembersFile) {
    const RunResult r = extract(dir, {"-aliases", "link"});
    ASSERT_EQ(r.status, 0) << r.err;
    const struct stat main = statOf(dir.file("out/jcl.txt"));
    // Three names for one inode: the member's own file and its two aliases.
    EXPECT_EQ(main.st_nlink, 3u);
    for (const char* alias : {"out/jobcard.txt", "out/jcl2.txt"}) {
        // Taken without following, so a symbolic link would show its own inode here and fail the
        // comparison.
        const struct stat linked = statOf(dir.file(alias), false);
        EXPECT_EQ(linked.st_ino, main.st_ino) << alias;
        EXPECT_NE(r.out.find(dir.file(alias) + " created as a link to " + dir.file("out/jcl.txt") + "\n"),
                  std::string::npos)
            << r.out;
    }
    EXPECT_EQ(statOf(dir.file("out/other.txt")).st_nlink, 1u);
    // Two members and two links: a link counts as a file created.
    EXPECT_NE(r.out.find("Files created:  4\n"), std::string::npos) << r.out;
}

TEST_F(AliasLinks, SymbolicLinksNameTheFileInTheSameFolder) {
    const RunResult r = extract(dir, {"-aliases", "symlink"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* alias : {"out/jobcard.txt", "out/jcl2.txt"}) {
        EXPECT_TRUE(S_ISLNK(statOf(dir.file(alias), false).st_mode)) << alias;
        char target[64] = {};
        // readlink adds no terminating NUL; the zeroed array and the byte held back supply it for
        // the comparison below.
        ASSERT_GT(::readlink(dir.file(alias).c_str(), target, sizeof target - 1), 0);
        // The target is the bare file name, which the system resolves from the link's own folder,
        // so no path of the temporary folder is in it.
        EXPECT_STREQ(target, "jcl.txt");
    }
    EXPECT_EQ(readFileText(dir.file("out/jobcard.txt")), "//JOB1 JOB\n");
}

TEST_F(AliasLinks, ExistingNamesFollowTheReplaceRules) {
    ASSERT_TRUE(writeFile(dir.file("out/jobcard.txt"), {'o', 'l', 'd', '\n'}));
    const RunResult kept = extract(dir, {"-aliases", "link"});
    // A skipped alias leaves the status at 0, and the member's other alias still gets its link.
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(readFileText(dir.file("out/jobcard.txt")), "old\n");
    EXPECT_NE(kept.out.find(dir.file("out/jobcard.txt") + " exists, skipped\n"), std::string::npos) << kept.out;
    EXPECT_EQ(statOf(dir.file("out/jcl2.txt")).st_ino, statOf(dir.file("out/jcl.txt")).st_ino);

    const RunResult replaced = extract(dir, {"-aliases", "link", "-replace"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    // Both inodes are read after the second run, so the check holds even if -replace gave jcl.txt
    // a new one.
    EXPECT_EQ(statOf(dir.file("out/jobcard.txt")).st_ino, statOf(dir.file("out/jcl.txt")).st_ino);
    EXPECT_NE(replaced.out.find(dir.file("out/jobcard.txt") + " replaced as a link to "), std::string::npos)
        << replaced.out;
}

TEST_F(AliasLinks, NothingWithoutTheOption) {
    const RunResult r = extract(dir, {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listDirectory(dir.file("out")), (std::vector<std::string>{"jcl.txt", "other.txt"}));
    EXPECT_EQ(r.out.find("link"), std::string::npos);
    const RunResult invalid = extract(dir, {"-aliases", "copy"});
    EXPECT_EQ(invalid.status, 16);
    EXPECT_NE(invalid.err.find("Invalid -aliases option: copy\n"), std::string::npos) << invalid.err;
}

// An existing file under an alias's name is replaced by the link in one step, and nothing
// is left beside it; a FIFO (or a device) there is never removed.
TEST_F(AliasLinks, ReplacedInOneStepAndAFifoIsNeverRemoved) {
    ASSERT_TRUE(writeFile(dir.file("out/jobcard.txt"), Bytes{'o', 'l', 'd'}));
    // The two aliases meet different obstacles in one run: a regular file, which may be replaced,
    // and a FIFO, which may not.
    ASSERT_EQ(::mkfifo(dir.file("out/jcl2.txt").c_str(), 0600), 0);
    const RunResult r = extract(dir, {"-aliases", "link", "-replace"});
    // The refused alias raises the status to 12, yet the other one is still linked.
    EXPECT_EQ(r.status, 12) << r.out << r.err;
    EXPECT_EQ(statOf(dir.file("out/jobcard.txt"), false).st_ino, statOf(dir.file("out/jcl.txt")).st_ino);
    EXPECT_TRUE(S_ISFIFO(statOf(dir.file("out/jcl2.txt"), false).st_mode));
    EXPECT_NE(r.err.find("jcl2.txt: LINK error: Not a regular file, not replaced"), std::string::npos) << r.err;
    // The whole folder is compared, so a temporary name left over from the replacement would show
    // up here.
    EXPECT_EQ(listDirectory(dir.file("out")), (std::vector<std::string>{"jcl.txt", "jcl2.txt", "jobcard.txt", "other.txt"}));
}

}  // namespace
}  // namespace opl
