#include "common/big_endian.h"

#include <gtest/gtest.h>

namespace opl {

TEST(BigEndian, RoundTripsEveryWidth) {
    std::uint8_t b[4] = {};
    putBE16(b, 0xABCD);
    EXPECT_EQ(b[0], 0xAB);
    EXPECT_EQ(getBE16(b), 0xABCDu);
    putBE24(b, 0x123456);
    EXPECT_EQ(b[2], 0x56);
    EXPECT_EQ(getBE24(b), 0x123456u);
    putBE32(b, 0xFEDCBA98);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(getBE32(b), 0xFEDCBA98u);
}

}  // namespace opl
