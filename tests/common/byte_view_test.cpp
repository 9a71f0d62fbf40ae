// The checked byte view and the result values every engine layer builds on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "common/byte_view.h"
#include "common/result.h"

namespace opl {
namespace {

// The largest possible offset: adding any width to it wraps to a small number, so a bounds check
// written as offset + width <= size would wrongly pass.
constexpr std::size_t HUGE_OFFSET = std::numeric_limits<std::size_t>::max();

// Every read inside the window gives the big-endian value; every read that reaches past
// its end, by one byte or by an offset that would wrap, is absent.
TEST(ByteView, ReadsInsideAndAbsentOutside) {
    const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    const ByteView v(bytes, sizeof bytes);
    struct Read {
        std::size_t offset;
        std::optional<std::uint32_t> u8, u16, u24, u32;
    };
    // With five bytes, the row for offset 2 still allows a 24-bit read, which ends exactly at 5,
    // but not a 32-bit one, which would need a sixth byte. HUGE_OFFSET - 2 wraps only for the
    // wider reads: adding 3 gives 0 and adding 4 gives 1.
    const Read reads[] = {
        {0, 0x12, 0x1234, 0x123456, 0x12345678},
        {1, 0x34, 0x3456, 0x345678, 0x3456789A},
        {2, 0x56, 0x5678, 0x56789A, std::nullopt},
        {3, 0x78, 0x789A, std::nullopt, std::nullopt},
        {4, 0x9A, std::nullopt, std::nullopt, std::nullopt},
        {5, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {HUGE_OFFSET, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {HUGE_OFFSET - 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.offset);
        const std::optional<std::uint8_t> b = v.u8(r.offset);
        // Widens the byte so that it compares as a number with the expected value, keeping absence
        // as absence.
        EXPECT_EQ(b ? std::optional<std::uint32_t>(*b) : std::nullopt, r.u8);
        EXPECT_EQ(v.u16(r.offset), r.u16);
        EXPECT_EQ(v.u24(r.offset), r.u24);
        EXPECT_EQ(v.u32(r.offset), r.u32);
    }
    EXPECT_FALSE(ByteView(nullptr, 10).u8(0));  // no bytes behind a null pointer
}

TEST(ByteView, SubAndFromStayInsideTheWindow) {
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    const ByteView v(bytes, sizeof bytes);
    const std::optional<ByteView> middle = v.sub(1, 2);
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->size(), 2u);
    EXPECT_EQ(middle->u16(0), 0x0203u);
    EXPECT_FALSE(middle->u8(2));  // the sub-view ends where it was cut
    // An empty part right at the end is valid, so a parser that has used up its input gets an
    // empty view and not an error; from(4) below follows the same rule.
    EXPECT_TRUE(v.sub(4, 0));
    EXPECT_FALSE(v.sub(3, 2));
    // Here the offset is fine but 1 plus the length wraps to 0, so the length must be checked
    // against what is left.
    EXPECT_FALSE(v.sub(1, HUGE_OFFSET));
    EXPECT_FALSE(v.sub(HUGE_OFFSET, 2));
    ASSERT_TRUE(v.from(4));
    EXPECT_TRUE(v.from(4)->empty());
    EXPECT_FALSE(v.from(5));
    EXPECT_TRUE(v.has(0, 4));
    EXPECT_FALSE(v.has(1, HUGE_OFFSET));
}

// A put outside the window changes nothing and says so.
TEST(MutableByteView, PutsInsideOnlyAndBigEndian) {
    std::uint8_t bytes[6] = {};
    // The view itself is const, yet it writes: const fixes the window, not the bytes behind it.
    const MutableByteView v(bytes, sizeof bytes);
    EXPECT_TRUE(v.put32(0, 0xFEDCBA98));
    EXPECT_TRUE(v.put16(4, 0xABCD));
    const std::uint8_t expected[6] = {0xFE, 0xDC, 0xBA, 0x98, 0xAB, 0xCD};
    EXPECT_EQ(std::memcmp(bytes, expected, 6), 0);
    // Overlaps both earlier writes, covering bytes 3 to 5.
    EXPECT_TRUE(v.put24(3, 0x123456));
    EXPECT_EQ(v.view().u24(3), 0x123456u);
    EXPECT_TRUE(v.put8(5, 0x77));
    EXPECT_EQ(bytes[5], 0x77);
    // A copy of the state before the refused puts. The first of them would start inside the
    // window, at byte 3, and end at 7, so a partial write would show in the comparison.
    const std::uint8_t before[6] = {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]};
    EXPECT_FALSE(v.put32(3, 0));
    EXPECT_FALSE(v.put24(4, 0));
    EXPECT_FALSE(v.put16(5, 0));
    EXPECT_FALSE(v.put8(6, 0));
    EXPECT_FALSE(v.put16(HUGE_OFFSET, 0));
    EXPECT_EQ(std::memcmp(bytes, before, 6), 0);
    EXPECT_FALSE(v.sub(5, 2));
}

TEST(Result, OutcomesCarryTheirSeverityAndMessage) {
    const Status ok = Status::success();
    EXPECT_TRUE(ok.ok());
    EXPECT_FALSE(ok.failed());
    EXPECT_EQ(ok.severity(), RC_OK);

    const Status refused = Status::failure(RC_REFUSED, "Output LRECL parameter is invalid");
    EXPECT_TRUE(refused.failed());
    EXPECT_EQ(refused.severity(), RC_REFUSED);
    EXPECT_EQ(refused.message(), "Output LRECL parameter is invalid");

    // A plain value converts to a successful result, so a function can return it directly.
    const Result<int> value = 42;
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), 42);
    EXPECT_TRUE(value.status().ok());

    const Result<int> damaged = Result<int>::failure(RC_DAMAGED, "Invalid member data RDW");
    ASSERT_TRUE(damaged.failed());
    EXPECT_EQ(damaged.severity(), RC_DAMAGED);
    // Taking the status of a failed result keeps severity and message, which lets a caller with
    // another return type pass the error on.
    const Status passedOn = damaged.status();
    EXPECT_EQ(passedOn.severity(), RC_DAMAGED);
    EXPECT_EQ(passedOn.message(), "Invalid member data RDW");
}

}  // namespace
}  // namespace opl
