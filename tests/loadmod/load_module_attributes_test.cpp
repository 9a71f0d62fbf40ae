/*
 * Decodes directory entries laid out by hand and checks the load module attributes that come out.
 * entryOf puts user data behind a fixed 12-byte start, and mainUserData supplies the part that a
 * main entry has. The tests then place the optional scatter, SSI and authorization code fields at
 * their offsets. They cover the flag bits, the way optional fields shift one another, and flags
 * that promise more than the entry's length allows.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "loadmod/load_module_attributes.h"

namespace opl {
namespace {

// An entry from its bytes after the name, TTR and indicator: offsets below are entry offsets.
MemberEntry entryOf(std::uint8_t indicator, const std::vector<std::uint8_t>& userData) {
    // The low five bits of the indicator count halfwords of user data: X'2C' holds 12, so the
    // length is 12 + 24 = 36. The whole vector is copied even if it is longer, which lets a test
    // put bytes behind the end of the entry.
    MemberEntry e;
    std::memset(e.bytes.data(), 0x40, 8);
    e.bytes[11] = indicator;
    std::memcpy(e.bytes.data() + 12, userData.data(), userData.size());
    e.length = 12 + 2u * (indicator & 0x1F);
    return e;
}

// User data of a main entry: bytes 12-35 of the entry.
std::vector<std::uint8_t> mainUserData(std::uint8_t attributes1, std::uint8_t attributes2, std::uint8_t flags1,
                                       std::uint8_t flags2) {
    // Offsets are written as entry offset minus 12, since the vector starts at byte 12 of the
    // entry.
    std::vector<std::uint8_t> d(24, 0);
    d[20 - 12] = attributes1;
    d[21 - 12] = attributes2;
    d[22 - 12] = 0x01; d[23 - 12] = 0x02; d[24 - 12] = 0x03;  // size X'010203'
    d[27 - 12] = 0x00; d[28 - 12] = 0x00; d[29 - 12] = 0x40;  // entry point X'000040'
    d[30 - 12] = flags1;
    d[31 - 12] = flags2;
    return d;
}

TEST(LoadModuleAttributes, FlagBytesAndNumbers) {
    // X'FA' has every bit of the first attribute byte on but X'04' (scatter) and X'01', and its
    // X'02' means executable. X'09' gives not editable and refreshable, X'28' page alignment and
    // an authorization code, and X'13' RMODE(ANY) with 3 in the two AMODE bits.
    const LoadModuleAttributes a = decodeLoadModuleAttributes(entryOf(0x2C, mainUserData(0xFA, 0x09, 0x28, 0x13)));
    EXPECT_EQ(a.moduleSize, 0x010203u);
    EXPECT_EQ(a.entryPoint, 0x40u);
    EXPECT_TRUE(a.reentrant);
    EXPECT_TRUE(a.reusable);
    EXPECT_TRUE(a.overlay);
    EXPECT_TRUE(a.test);
    EXPECT_TRUE(a.onlyLoadable);
    EXPECT_FALSE(a.scatter);
    EXPECT_FALSE(a.notExecutable);
    EXPECT_TRUE(a.notEditable);
    EXPECT_TRUE(a.refreshable);
    EXPECT_TRUE(a.pageAlign);
    EXPECT_TRUE(a.acPresent);
    EXPECT_FALSE(a.ssiPresent);
    EXPECT_FALSE(a.programObject);
    EXPECT_TRUE(a.rmodeAny);
    EXPECT_EQ(a.amode, 3);
    EXPECT_FALSE(a.sectionsMissing);

    const LoadModuleAttributes b = decodeLoadModuleAttributes(entryOf(0x2C, mainUserData(0x00, 0x00, 0x04, 0x02)));
    EXPECT_TRUE(b.notExecutable);
    EXPECT_TRUE(b.programObject);
    EXPECT_FALSE(b.rmodeAny);
    EXPECT_EQ(b.amode, 2);
}

TEST(LoadModuleAttributes, OptionalSectionsInTheirOrder) {
    struct Case {
        const char* name;
        std::uint8_t indicator;
        std::uint8_t attributes1;
        std::uint8_t flags1;
        std::size_t ssiAt;  // 0: none
        std::size_t acAt;   // offset of the code byte; 0: none
    };
    // The offsets add up from 33: a scatter section takes 8 bytes, alias data 11, and an SSI
    // starts on an even offset and takes 4. The code byte is the second byte of its section. For
    // the last case 33 + 8 + 11 = 52 is the SSI and 52 + 4 + 1 = 57 the code; for
    // mainWithSsiAndCode the SSI moves from 33 to 34 and the code is at 39.
    const Case cases[] = {
        {"mainWithCode", 0x2C, 0x02, 0x08, 0, 34},
        {"aliasWithCode", 0xB1, 0x02, 0x08, 0, 45},
        {"mainWithSsiAndCode", 0x2E, 0x02, 0x18, 34, 39},
        {"aliasWithSsiAndCode", 0xB3, 0x02, 0x18, 44, 49},
        {"scatterWithCode", 0x30, 0x06, 0x08, 0, 42},
        {"scatterAliasWithSsiAndCode", 0xB8, 0x06, 0x18, 52, 57},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> d = mainUserData(c.attributes1, 0, c.flags1, 0);
        d.resize(62, 0);
        if (c.attributes1 & 0x04) {
            d[33 - 12] = 0x00; d[34 - 12] = 0x10;  // scatter table 16 bytes
            d[35 - 12] = 0x00; d[36 - 12] = 0x08;  // translate table 8 bytes
        }
        if (c.ssiAt != 0)
            for (std::size_t i = 0; i < 4; ++i) d[c.ssiAt - 12 + i] = static_cast<std::uint8_t>(0xA1 + i);
        // Each case has a code byte, so the index stays inside the vector. Its neighbours are
        // zero, and a decoder that is one byte off would not return X'77'.
        d[c.acAt - 12] = 0x77;
        const LoadModuleAttributes a = decodeLoadModuleAttributes(entryOf(c.indicator, d));
        EXPECT_TRUE(a.acPresent) << c.name;
        EXPECT_EQ(a.authorizationCode, 0x77) << c.name;
        EXPECT_EQ(a.ssiPresent, c.ssiAt != 0) << c.name;
        if (c.ssiAt != 0) {
            EXPECT_EQ(a.ssi, (std::array<std::uint8_t, 4>{0xA1, 0xA2, 0xA3, 0xA4})) << c.name;
        }
        EXPECT_EQ(a.scatterTableLength, (c.attributes1 & 0x04) ? 16u : 0u) << c.name;
        EXPECT_EQ(a.translateTableLength, (c.attributes1 & 0x04) ? 8u : 0u) << c.name;
        EXPECT_FALSE(a.sectionsMissing) << c.name;
    }
}

// Flags that announce more than the user data holds: nothing beyond the entry is read.
TEST(LoadModuleAttributes, SectionsBeyondTheUserData) {
    struct Case {
        const char* name;
        std::uint8_t indicator;
        std::uint8_t attributes1;
        std::uint8_t flags1;
    };
    // The first entry ends at offset 34, just where its code byte would be. In the others the SSI
    // (34-37), the alias's code (45) and the scatter section (33-40) reach past offset 36.
    const Case cases[] = {
        {"codeOf34ByteEntry", 0x0B, 0x02, 0x08},
        {"ssiOf36ByteEntry", 0x0C, 0x02, 0x18},
        {"aliasCodeOf36ByteEntry", 0x8C, 0x02, 0x08},
        {"scatterOf36ByteEntry", 0x0C, 0x06, 0x08},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> d = mainUserData(c.attributes1, 0, c.flags1, 0);
        // The fill lies at entry offsets 36 to 73.
        d.resize(62, 0x99);  // bytes the entry does not own
        MemberEntry e = entryOf(c.indicator, d);
        const LoadModuleAttributes a = decodeLoadModuleAttributes(e);
        EXPECT_FALSE(a.acPresent) << c.name;
        EXPECT_FALSE(a.ssiPresent) << c.name;
        EXPECT_TRUE(a.sectionsMissing) << c.name;
        EXPECT_NE(a.authorizationCode, 0x99) << c.name;
    }
    // A 12-byte entry decodes to zeros.
    const LoadModuleAttributes z = decodeLoadModuleAttributes(entryOf(0x00, std::vector<std::uint8_t>(62, 0xFF)));
    // The bytes behind the entry are X'FF', so a decoder that ignored the length would report a
    // size of X'FFFFFF' here. notExecutable comes out true because the flag bit says executable
    // and counts as off.
    EXPECT_EQ(z.moduleSize, 0u);
    EXPECT_FALSE(z.reentrant);
    EXPECT_TRUE(z.notExecutable);
    EXPECT_FALSE(z.acPresent);
}

}  // namespace
}  // namespace opl
