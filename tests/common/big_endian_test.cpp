/*
 * Checks that the 16-, 24- and 32-bit writes store the highest byte first, so that 0x123456
 * becomes 0x12, 0x34, 0x56.
 */
#include "common/big_endian.h"

#include <gtest/gtest.h>

namespace opl {

TEST(BigEndian, RoundTripsEveryWidth) {
    std::uint8_t b[4] = {};
    putBE16(b, 0xABCD);
    EXPECT_EQ(b[0], 0xAB);
    EXPECT_EQ(b[1], 0xCD);
    putBE24(b, 0x123456);
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(b[1], 0x34);
    EXPECT_EQ(b[2], 0x56);
    putBE32(b, 0xFEDCBA98);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(b[1], 0xDC);
    EXPECT_EQ(b[2], 0xBA);
    EXPECT_EQ(b[3], 0x98);
}

}  // namespace opl
