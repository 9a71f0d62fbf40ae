/*
 * Lets allocationFailed() and fatalStop() end a child process and checks exit status 20, the text
 * printed and which files are gone afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/fatal_stop.h"
#include "common/signal_removal.h"
#include "program_runner.h"
#include "xmit_builder.h"

namespace opl {

TEST(FatalStop, ExhaustedMemoryEndsWithStatus20AndTheSize) {
    EXPECT_EXIT(allocationFailed(123456), ::testing::ExitedWithCode(20),
                "^Heap storage allocation failed for 123456 bytes!\n$");
}

// Files kept for removal by a signal (a member's file half written) go too; others stay.
TEST(FatalStop, KeptFilesAreRemoved) {
    fixture::TempDir dir;
    const std::string kept = dir.file("kept"), released = dir.file("released"), other = dir.file("other");
    for (const std::string& path : {kept, released, other}) ASSERT_TRUE(fixture::writeFile(path, {'x'}));
    EXPECT_EXIT(
        {
            if (keepForRemovalOnSignal(kept) == NO_SLOT) std::_Exit(1);
            const int slot = keepForRemovalOnSignal(released);
            if (slot == NO_SLOT) std::_Exit(1);
            releaseRemovalOnSignal(slot);
            allocationFailed(64);
        },
        ::testing::ExitedWithCode(20), "allocation failed");
    // EXPECT_EXIT runs its statement in a child process, so the parent goes on to look at the
    // files left behind, and the removal slots taken in the child are not taken here.
    EXPECT_FALSE(fixture::fileExists(kept));
    EXPECT_TRUE(fixture::fileExists(released));
    EXPECT_TRUE(fixture::fileExists(other));
}

TEST(FatalStop, TextIsWrittenUnchanged) {
    // Used as a printf format, the text would not come out with its %s intact.
    EXPECT_EXIT(fatalStop("stop %s\n"), ::testing::ExitedWithCode(20), "^stop %s\n$");
}

}  // namespace opl
