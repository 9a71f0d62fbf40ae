// A file written under no name and given its target's name when complete: whatever was
// under the name (a file, a link, nothing) is replaced by the new file, or kept when
// replacing was not asked for; a link is never followed, a second link of the old file
// keeps the old content, a device or FIFO is never replaced, a discarded file leaves the
// old one as it was, and no temporary name is left, not even after SIGKILL.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Whether the folder's file system makes unnamed files: only there is nothing named
// while a file is written.
bool makesUnnamedFiles(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

enum class Existing { nothing, file, hardLinkedFile, linkToFile, danglingLink, removedAfterOpen, appearedAfterOpen };

struct TargetCase {
    const char* name;
    Existing existing;
    bool ownDescriptor;  // written through streamDescriptor() and place()
    Placement placement;
};

TEST(ReplacingFile, TakesTheTargetsPlaceWhateverIsThere) {
    const TargetCase cases[] = {
        {"absent", Existing::nothing, false, Placement::created},
        {"absent, own descriptor", Existing::nothing, true, Placement::created},
        {"file", Existing::file, false, Placement::replaced},
        {"file, own descriptor", Existing::file, true, Placement::replaced},
        {"file with a second link outside", Existing::hardLinkedFile, true, Placement::replaced},
        {"link to a file outside", Existing::linkToFile, false, Placement::replaced},
        {"link, own descriptor", Existing::linkToFile, true, Placement::replaced},
        {"dangling link", Existing::danglingLink, false, Placement::replaced},
        {"removed after open", Existing::removedAfterOpen, true, Placement::created},
        {"appeared after open", Existing::appearedAfterOpen, true, Placement::replaced},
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
            case Existing::hardLinkedFile: ASSERT_EQ(link(dir.file("victim").c_str(), target.c_str()), 0); break;
            case Existing::linkToFile: ASSERT_EQ(symlink(dir.file("victim").c_str(), target.c_str()), 0); break;
            case Existing::danglingLink: ASSERT_EQ(symlink(dir.file("nowhere").c_str(), target.c_str()), 0); break;
            case Existing::nothing:
            case Existing::appearedAfterOpen: break;
        }
        {
            ReplacingFile file;
            ASSERT_TRUE(file.open(target).ok());
            if (c.existing == Existing::removedAfterOpen) {
                ASSERT_EQ(unlink(target.c_str()), 0);
            }
            if (c.existing == Existing::appearedAfterOpen) writeText(target, "planted");
            Result<Placement> placed = Placement::kept;
            if (c.ownDescriptor) {
                const int fd = file.streamDescriptor();
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, "new", 3), 3);
                ASSERT_EQ(::close(fd), 0);
                placed = file.place(true);
                ASSERT_TRUE(placed.ok()) << placed.message();
                EXPECT_EQ(placed.value(), c.placement);
            } else {
                ASSERT_TRUE(file.write(bytesOf("new")).ok());
                ASSERT_TRUE(file.commit().ok());
            }
        }
        finishBackgroundRemovals();
        struct stat st;
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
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

// A name that another process took while the file was written is not replaced unless
// replacing was asked for: the planted file stays as it is and the new one is dropped.
TEST(ReplacingFile, NameTakenMeanwhileIsKeptUnlessReplacing) {
    TempDir dir;
    const std::string target = dir.file("MEMBER");
    ReplacingFile file;
    ASSERT_TRUE(file.open(target).ok());
    ASSERT_TRUE(file.write(bytesOf("new")).ok());
    writeText(target, "planted");
    Result<Placement> placed = file.place(false);
    ASSERT_TRUE(placed.ok()) << placed.message();
    EXPECT_EQ(placed.value(), Placement::kept);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(readFileText(target), "planted");
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"MEMBER"});
}

TEST(ReplacingFile, DiscardedFileLeavesTheOldOneAsItWas) {
    TempDir dir;
    const std::string target = dir.file("MEMBER");
    writeText(target, "old content");
    const bool unnamed = makesUnnamedFiles(dir.path());
    {
        ReplacingFile file;
        ASSERT_TRUE(file.open(target).ok());
        ASSERT_TRUE(file.write(bytesOf(std::string(100000, 'n'))).ok());
        // While it is written the new file has no name at all where the file system allows.
        if (unnamed) {
            EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"MEMBER"});
        }
        file.discard();
    }
    {
        // Going out of scope without a placement is a discard too.
        ReplacingFile file;
        ASSERT_TRUE(file.open(target).ok());
        ASSERT_TRUE(file.write(bytesOf("other")).ok());
    }
    EXPECT_EQ(readFileText(target), "old content");
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"MEMBER"});
}

// A folder, FIFO or device put under the target's name while the file was written stays
// where it is, with what it holds, and the new file is reported and dropped.
TEST(ReplacingFile, WhatIsNotAFileIsNeverReplaced) {
    enum Kind { folder, fifo, device };
    for (Kind kind : {folder, fifo, device}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        const std::string target = dir.file("MEMBER");
        ReplacingFile file;
        ASSERT_TRUE(file.open(target).ok());
        ASSERT_TRUE(file.write(bytesOf("new")).ok());
        if (kind == folder) {
            ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
            writeText(target + "/inside", "kept");
        } else if (kind == fifo) {
            ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
        } else if (mknod(target.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
            continue;  // making a device needs root; the folder and the FIFO show the rule
        }
        const Result<Placement> placed = file.place(true);
        ASSERT_TRUE(placed.failed());
        finishBackgroundRemovals();
        struct stat st {};
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        if (kind == folder) {
            EXPECT_NE(placed.message().find("RENAME"), std::string::npos) << placed.message();
            EXPECT_EQ(readFileText(target + "/inside"), "kept");
        } else {
            EXPECT_NE(placed.message().find("Not a regular file"), std::string::npos) << placed.message();
            EXPECT_TRUE(kind == fifo ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode));
        }
        EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"MEMBER"});
    }
}

// The old file's blocks are freed by closing the descriptor that holds it, later.
TEST(BackgroundRemoval, EveryDescriptorHandedOverIsClosedAfterTheFinish) {
    TempDir dir;
    std::vector<int> descriptors;
    for (int i = 0; i < 100; ++i) {
        const std::string path = dir.file("f" + std::to_string(i));
        writeText(path, "x");
        const int fd = ::open(path.c_str(), O_PATH);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(unlink(path.c_str()), 0);
        descriptors.push_back(fd);
    }
    // More than the closes kept waiting: each hand-over waits for room.
    for (int fd : descriptors) closeInBackground(fd);
    finishBackgroundRemovals();
    for (int fd : descriptors) EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << fd;
    EXPECT_TRUE(listDirectory(dir.path()).empty());
}

// A program ended by a signal while old files wait for their blocks to be freed, and
// while a replacement and a new file are still being written, leaves none of them under
// a temporary name: the new files are in place, the file being written keeps its old
// content, the new one being written is not there. SIGKILL leaves nothing either where
// files are made unnamed.
TEST(ReplacingFile, SignalLeavesNoTemporaryFiles) {
    // No handler installed and no remover made before the statement.
    const SignalDeathTestFolder place("OPL_TEST_SIGNAL_FOLDER");
    const std::string& folder = place.path();
    constexpr int REPLACED = 30;
    std::vector<std::string> names;
    for (int i = 0; i < REPLACED; ++i) names.push_back("M" + std::to_string(i));
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        if (sig == SIGKILL && !makesUnnamedFiles(folder)) continue;
        if (!place.inChild()) {
            for (const std::string& name : names) writeText(folder + "/" + name, "old");
            writeText(folder + "/WRITING", "old");
        }
        EXPECT_EXIT(
            {
                if (sig != SIGKILL) std::signal(sig, SIG_DFL);  // as a program started in the foreground has it
                holdBackgroundRemovals(true);
                for (const std::string& name : names) {
                    ReplacingFile file;
                    if (file.open(folder + "/" + name).failed()) std::_Exit(1);
                    const int fd = file.streamDescriptor();
                    if (::write(fd, "new", 3) != 3 || ::close(fd) != 0 || file.place(true).failed()) std::_Exit(1);
                }
                ReplacingFile writing;
                ReplacingFile fresh;
                if (writing.open(folder + "/WRITING").failed() || writing.write(bytesOf("half")).failed() ||
                    fresh.open(folder + "/FRESH").failed() || fresh.write(bytesOf("half")).failed())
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
