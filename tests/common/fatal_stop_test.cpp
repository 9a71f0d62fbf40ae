/*
 * Checks that both fatal stops end the process with status 20 and print their text unformatted, a
 * "%s" included.
 */
#include <gtest/gtest.h>

#include "common/fatal_stop.h"

namespace opl {

TEST(FatalStop, ExhaustedMemoryEndsWithStatus20AndTheSize) {
    EXPECT_EXIT(allocationFailed(123456), ::testing::ExitedWithCode(20),
                "^Heap storage allocation failed for 123456 bytes!\n$");
}

TEST(FatalStop, TextIsWrittenUnchanged) {
    EXPECT_EXIT(fatalStop("stop %s\n"), ::testing::ExitedWithCode(20), "^stop %s\n$");
}

}  // namespace opl
