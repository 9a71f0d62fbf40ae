// The names of an output folder read once: which names are surely absent, which may
// exist, for folders that ignore case and names a folder may alias.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "extract/output_folder_names.h"
#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using Seen = OutputFolderNames::Seen;

TEST(OutputFolderNames, NamesPresentNotedOrAbsent) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("member1.txt"), Bytes{'x'}));
    ASSERT_TRUE(writeFile(dir.file("MIXED.txt"), Bytes{'x'}));
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("nowhere", dir.file("link").c_str()), 0);
    OutputFolderNames names;
    ASSERT_TRUE(names.read(dir.path() + "/").ok());
    EXPECT_TRUE(names.known());
    const struct {
        const char* name;
        Seen seen;
    } cases[] = {
        {"member1.txt", Seen::present},
        {"MEMBER1.TXT", Seen::present},  // a folder that ignores case would find it
        {"mixed.TXT", Seen::present},
        {"folder", Seen::present},
        {"link", Seen::present},         // a link, even one to nothing, is looked up
        {"member2.txt", Seen::absent},
        {"member1", Seen::absent},
        {"", Seen::absent},
        {"LONGNA~1", Seen::present},     // a short alias of some long name
        {"caf\xc3\xa9", Seen::present},  // beyond ASCII: folding is the file system's own
        {".", Seen::absent},             // the folder's own entries are not names in it
    };
    for (const auto& c : cases) EXPECT_EQ(names.find(c.name), c.seen) << c.name;

    names.note("member2.txt");
    names.note("member1.txt");
    EXPECT_EQ(names.find("MEMBER2.txt"), Seen::noted);
    EXPECT_EQ(names.find("member1.txt"), Seen::present);
    EXPECT_EQ(names.find("member3.txt"), Seen::absent);
}

TEST(OutputFolderNames, NothingKnownWhenTheFolderCannotBeRead) {
    TempDir dir;
    OutputFolderNames names;
    const Status missing = names.read(dir.file("missing/"));
    ASSERT_TRUE(missing.failed());
    EXPECT_EQ(missing.message(), "No such file or directory");
    EXPECT_FALSE(names.known());
    EXPECT_EQ(names.find("anything"), Seen::present);
    names.note("anything");
    EXPECT_EQ(names.find("anything"), Seen::present);

    ASSERT_TRUE(writeFile(dir.file("file"), Bytes{'x'}));
    const Status notAFolder = names.read(dir.file("file"));
    ASSERT_TRUE(notAFolder.failed());
    EXPECT_EQ(notAFolder.message(), "Not a directory");
    EXPECT_FALSE(names.known());
    EXPECT_EQ(names.find("other"), Seen::present);
}

TEST(OutputFolderNames, EmptyAndCurrentFolder) {
    TempDir dir;
    OutputFolderNames names;
    ASSERT_TRUE(names.read(dir.path()).ok());
    EXPECT_EQ(names.find("a"), Seen::absent);
    // "" is the current folder, which holds at least the test's own build files.
    ASSERT_TRUE(names.read("").ok());
    EXPECT_TRUE(names.known());
}

TEST(OutputFolderNames, TooManyNamesAreNotHeld) {
    TempDir dir;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(writeFile(dir.file("f" + std::to_string(i)), Bytes{'x'}));
    OutputFolderNames names;
    EXPECT_TRUE(names.read(dir.path(), 5).ok());
    EXPECT_EQ(names.find("f9"), Seen::absent);
    const Status tooMany = names.read(dir.path(), 4);
    ASSERT_TRUE(tooMany.failed());
    EXPECT_EQ(tooMany.message(), OutputFolderNames::TOO_MANY_NAMES);
    EXPECT_FALSE(names.known());
    EXPECT_EQ(names.find("f9"), Seen::present);
}

}  // namespace
}  // namespace opl
