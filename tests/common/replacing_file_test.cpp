// A file written beside its target and put in its place when complete: whatever was under
// the target's name (a file, a link, nothing) is replaced by the new file, a link is never
// followed, a discarded file leaves the old one as it was, and no temporary name is left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/background_removal.h"
#include "common/replacing_file.h"
#include "program_runner.h"
#include "signal_death_test.h"

namespace opl {
namespace {

using namespace fixture;

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

ByteView bytesOf(const std::string& text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

enum class Existing { nothing, file, linkToFile, danglingLink, removedAfterOpen };

struct TargetCase {
    const char* name;
    Existing existing;
    bool ownDescriptor;  // written through releaseDescriptor() and renameOverTarget()
};

TEST(ReplacingFile, TakesTheTargetsPlaceWhateverIsThere) {
    const TargetCase cases[] = {
        {"absent", Existing::nothing, false},
        {"file", Existing::file, false},
        {"file, own descriptor", Existing::file, true},
        {"link to a file outside", Existing::linkToFile, false},
        {"link, own descriptor", Existing::linkToFile, true},
        {"dangling link", Existing::danglingLink, false},
        {"removed after open", Existing::removedAfterOpen, true},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
        writeText(dir.file("victim"), "outside");
        const std::string target = dir.file("out/MEMBER");
        switch (c.existing) {
            case Existing::file:
            case Existing::removedAfterOpen:
                writeText(target, "old content");
                ASSERT_EQ(chmod(target.c_str(), 0640), 0);
                break;
            case Existing::linkToFile: ASSERT_EQ(symlink(dir.file("victim").c_str(), target.c_str()), 0); break;
            case Existing::danglingLink: ASSERT_EQ(symlink(dir.file("nowhere").c_str(), target.c_str()), 0); break;
            case Existing::nothing: break;
        }
        {
            ReplacingFile file;
            ASSERT_TRUE(file.open(target).ok());
            if (c.existing == Existing::removedAfterOpen) {
                ASSERT_EQ(unlink(target.c_str()), 0);
            }
            if (c.ownDescriptor) {
                const int fd = file.releaseDescriptor();
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, "new", 3), 3);
                ASSERT_EQ(::close(fd), 0);
                ASSERT_TRUE(file.renameOverTarget().ok());
            } else {
                ASSERT_TRUE(file.write(bytesOf("new")).ok());
                ASSERT_TRUE(file.commit().ok());
            }
        }
        finishBackgroundRemovals();
        struct stat st;
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(readFileText(target), "new");
        // A replaced file keeps its permissions, as truncating it would have.
        if (c.existing == Existing::file) {
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
        EXPECT_EQ(readFileText(dir.file("victim")), "outside");
        EXPECT_FALSE(fileExists(dir.file("nowhere")));
        EXPECT_EQ(listDirectory(dir.file("out")), std::vector<std::string>{"MEMBER"});
    }
}

TEST(ReplacingFile, DiscardedFileLeavesTheOldOneAsItWas) {
    TempDir dir;
    const std::string target = dir.file("MEMBER");
    writeText(target, "old content");
    {
        ReplacingFile file;
        ASSERT_TRUE(file.open(target).ok());
        ASSERT_TRUE(file.write(bytesOf("half of the new")).ok());
        EXPECT_TRUE(fileExists(file.temporaryPath()));
        file.discard();
    }
    {
        // Going out of scope without a commit is a discard too.
        ReplacingFile file;
        ASSERT_TRUE(file.open(target).ok());
        ASSERT_TRUE(file.write(bytesOf("other")).ok());
    }
    EXPECT_EQ(readFileText(target), "old content");
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"MEMBER"});
}

// A folder put under the target's name while the file was written stays where it is,
// with what it holds, and the new file is reported and removed.
TEST(ReplacingFile, FolderAppearingUnderTheNameIsNotReplaced) {
    TempDir dir;
    const std::string target = dir.file("MEMBER");
    writeText(target, "old content");
    ReplacingFile file;
    ASSERT_TRUE(file.open(target).ok());
    ASSERT_TRUE(file.write(bytesOf("new")).ok());
    ASSERT_EQ(unlink(target.c_str()), 0);
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    writeText(target + "/inside", "kept");
    const Status s = file.commit();
    ASSERT_TRUE(s.failed());
    EXPECT_NE(s.message().find("RENAME"), std::string::npos) << s.message();
    finishBackgroundRemovals();
    EXPECT_EQ(readFileText(target + "/inside"), "kept");
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"MEMBER"});
}

// More files than the removal keeps waiting: each hand-over waits for room, and the
// finish for the last removal.
// Replaces `target` through its own descriptor, as the output writer does: `text` written,
// a reused file cut to it, the name exchanged. Answers the inode the new file has.
ino_t replaceThroughDescriptor(const std::string& target, const std::string& text) {
    ReplacingFile file;
    EXPECT_TRUE(file.open(target).ok());
    struct stat temporary {};
    EXPECT_EQ(::stat(file.temporaryPath().c_str(), &temporary), 0);
    const int fd = file.releaseDescriptor();
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    EXPECT_TRUE(file.finishReuse(fd, text.size()).ok());
    EXPECT_EQ(::close(fd), 0);
    EXPECT_TRUE(file.renameOverTarget().ok());
    return temporary.st_ino;
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
}

// The old file of a replacement serves the next replacement in the same folder: written
// over from its start and cut where the new content ends, with the new target's
// permissions; only then is it the same as a new file. Not reused: an old file with
// another link, one someone holds open, one in another folder.
// Whether an old file here can be shown to be like a new one: a new file of this folder
// is ours, carries no extended attributes, and takes a write lease.
bool reuseIsPossibleIn(const std::string& folder) {
    const std::string probe = folder + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    struct stat st {};
    const bool possible = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && st.st_gid == ::getegid() &&
                          ::flistxattr(fd, nullptr, 0) == 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    ::close(fd);
    ::unlink(probe.c_str());
    return possible;
}

TEST(ReplacingFile, OldFileServesTheNextReplacementWhenNothingCanTell) {
    TempDir dir;
    if (!reuseIsPossibleIn(dir.path()))
        GTEST_SKIP() << "files here carry attributes or take no lease: old files are never reused";
    for (const char* folder : {"out", "other"}) ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
    const std::string a = dir.file("out/A"), b = dir.file("out/B"), c = dir.file("out/C"), d = dir.file("out/D");
    writeText(a, std::string(10000, 'a'));
    for (const std::string& path : {b, c, d}) writeText(path, "old");
    ASSERT_EQ(chmod(b.c_str(), 0640), 0);
    const ino_t oldA = inodeOf(a);

    replaceThroughDescriptor(a, "new A");
    EXPECT_EQ(replaceThroughDescriptor(b, "BB"), oldA);  // A's old file, 10,000 bytes before
    EXPECT_EQ(readFileText(b), "BB");
    struct stat st {};
    ASSERT_EQ(::stat(b.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_size, 2);

    // B's old file has a second name: whatever comes next must not write through it.
    const ino_t oldB = inodeOf(b);
    ASSERT_EQ(::link(b.c_str(), dir.file("other/B-link").c_str()), 0);
    replaceThroughDescriptor(b, "third B");
    EXPECT_NE(replaceThroughDescriptor(c, "C, and longer than before"), oldB);
    EXPECT_EQ(readFileText(dir.file("other/B-link")), "BB");
    EXPECT_EQ(readFileText(c), "C, and longer than before");

    // C's old file is held open by a reader, who keeps seeing its content.
    const int reader = ::open(c.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    const ino_t oldC = inodeOf(c);
    replaceThroughDescriptor(c, "C again");
    EXPECT_NE(replaceThroughDescriptor(d, "D"), oldC);
    char seen[64] = {};
    EXPECT_EQ(::pread(reader, seen, sizeof seen, 0), 25);
    EXPECT_EQ(std::string(seen), "C, and longer than before");
    ::close(reader);

    // Another folder does not take what this one left.
    const ino_t oldD = inodeOf(d);
    replaceThroughDescriptor(d, "D again");
    writeText(dir.file("other/E"), "old");
    EXPECT_NE(replaceThroughDescriptor(dir.file("other/E"), "E"), oldD);

    finishBackgroundRemovals();
    EXPECT_EQ(listDirectory(dir.file("out")), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(listDirectory(dir.file("other")), (std::vector<std::string>{"B-link", "E"}));
    EXPECT_EQ(readFileText(a), "new A");
    EXPECT_EQ(readFileText(d), "D again");
}

TEST(BackgroundRemoval, EveryFileHandedOverIsGoneAfterTheFinish) {
    TempDir dir;
    for (int i = 0; i < 100; ++i) {
        const std::string path = dir.file("f" + std::to_string(i));
        writeText(path, "x");
        removeInBackground(path, NO_SLOT);
    }
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    removeInBackground(dir.file("folder"), NO_SLOT);  // never a folder
    finishBackgroundRemovals();
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"folder"});
}

// A program ended by a signal while old files wait for their removal, and while a
// replacement is still being written, leaves none of them under a temporary name: the
// new files are in place, the file being written keeps its old content.
TEST(ReplacingFile, SignalLeavesNoTemporaryFiles) {
    // No handler installed and no remover made before the statement.
    const SignalDeathTestFolder place("OPL_TEST_SIGNAL_FOLDER");
    const std::string& folder = place.path();
    constexpr int REPLACED = 30;  // fewer than the removal keeps waiting, so nothing blocks
    std::vector<std::string> names;
    for (int i = 0; i < REPLACED; ++i) names.push_back("M" + std::to_string(i));
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        if (!place.inChild()) {
            for (const std::string& name : names) writeText(folder + "/" + name, "old");
            writeText(folder + "/WRITING", "old");
        }
        EXPECT_EXIT(
            {
                std::signal(sig, SIG_DFL);  // as a program started in the foreground has it
                holdBackgroundRemovals(true);
                for (const std::string& name : names) {
                    ReplacingFile file;
                    if (file.open(folder + "/" + name).failed()) std::_Exit(1);
                    const int fd = file.releaseDescriptor();
                    if (::write(fd, "new", 3) != 3 || ::close(fd) != 0 || file.renameOverTarget().failed())
                        std::_Exit(1);
                }
                ReplacingFile writing;
                if (writing.open(folder + "/WRITING").failed() || writing.write(bytesOf("half")).failed())
                    std::_Exit(1);
                std::raise(sig);
                std::_Exit(2);
            },
            ::testing::KilledBySignal(sig), "");
        if (place.inChild()) continue;  // the checks are the parent's
        std::vector<std::string> expected = names;
        expected.push_back("WRITING");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listDirectory(folder), expected);
        for (const std::string& name : names) EXPECT_EQ(readFileText(folder + "/" + name), "new") << name;
        EXPECT_EQ(readFileText(folder + "/WRITING"), "old");
    }
}

}  // namespace
}  // namespace opl
