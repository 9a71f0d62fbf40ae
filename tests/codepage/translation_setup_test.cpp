/*
 * Runs setupTranslationTables() with chosen values of CODEPAGE_ASCII and CODEPAGE_EBCDIC and
 * checks the tables, status and message that result. The fixture holds one ActiveCodePages;
 * setUpWith() sets the variables, replaces that object and runs the set-up, and active() then
 * reads its tables. Expected tables come from build(), which takes the two page numbers directly.
 * A value either selects a page, is ignored in favour of 819 or 1047, or ends the set-up with an
 * ORF803E or ORF804E message and leaves the built-in tables.
 */
#include "codepage/translation_setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "codepage/translation_build.h"
#include "codepage/active_code_pages.h"

namespace opl {
namespace {

bool sameTables(const TranslationTables& x, const TranslationTables& y) {
    return std::memcmp(&x, &y, sizeof x) == 0;
}

TranslationTables build(std::uint32_t asciiNumber, std::uint32_t ebcdicNumber) {
    const std::optional<CodePage> ascii = openCodePage(asciiNumber);
    const std::optional<CodePage> ebcdic = openCodePage(ebcdicNumber);
    // ASSERT macros need a void function, so a page that cannot be opened is recorded as a failure
    // here, and neither empty optional is dereferenced.
    if (!ascii || !ebcdic) {
        ADD_FAILURE() << "cannot open " << asciiNumber << " or " << ebcdicNumber;
        return TranslationTables{};
    }
    return buildTranslationTables(*ascii, *ebcdic);
}

// Each case starts from the built-in pair with no set-up run and neither
// variable set, and leaves the environment as it found it.
class TranslationSetup : public ::testing::Test {
protected:
    void SetUp() override {
        saveVariable("CODEPAGE_ASCII", savedAscii_);
        saveVariable("CODEPAGE_EBCDIC", savedEbcdic_);
        unsetenv("CODEPAGE_ASCII");
        unsetenv("CODEPAGE_EBCDIC");
    }
    void TearDown() override {
        restoreVariable("CODEPAGE_ASCII", savedAscii_);
        restoreVariable("CODEPAGE_EBCDIC", savedEbcdic_);
    }

    // Runs the set-up afresh with the given values (nullptr = unset).
    Status setUpWith(const char* ascii, const char* ebcdic) {
        setVariable("CODEPAGE_ASCII", ascii);
        setVariable("CODEPAGE_EBCDIC", ebcdic);
        // A successful set-up is not repeated on the same object, so without a new one later cases
        // would still see the tables of the first success.
        pages_ = ActiveCodePages();
        return setupTranslationTables(pages_);
    }

    const TranslationTables& active() { return pages_.tables; }
    ActiveCodePages pages_;

private:
    static void saveVariable(const char* name, std::optional<std::string>& into) {
        const char* value = std::getenv(name);
        // The text is copied because the pointer from getenv() may not outlive the unsetenv() that
        // follows. An unset variable leaves the optional empty, which restoreVariable() turns back
        // into unset.
        if (value != nullptr) into = value;
    }
    static void restoreVariable(const char* name, const std::optional<std::string>& value) {
        setVariable(name, value ? value->c_str() : nullptr);
    }
    static void setVariable(const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }

    std::optional<std::string> savedAscii_;
    std::optional<std::string> savedEbcdic_;
};

TEST_F(TranslationSetup, DefaultsAre819And1047) {
    ASSERT_TRUE(setUpWith(nullptr, nullptr).ok());
    EXPECT_TRUE(pages_.tablesBuilt);
    struct Case { int ebcdic; int ascii; };
    const Case cases[] = {
        {0xC1, 0x41}, {0x40, 0x20}, {0x15, 0x85}, {0x25, 0x0A},
        {0xAD, 0x5B}, {0xBD, 0x5D}, {0x5F, 0x5E},
    };
    for (const Case& c : cases) EXPECT_EQ(active().ebcdicToAscii[c.ebcdic], c.ascii) << c.ebcdic;
    // Two EBCDIC bytes with the same ASCII byte could not both come back, so the round trips show
    // that the 256 entries are one to one.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(active().asciiToEbcdic[active().ebcdicToAscii[b]], b) << "EBCDIC " << b;
        EXPECT_EQ(active().ebcdicToAscii[active().asciiToEbcdic[b]], b) << "ASCII " << b;
    }
    EXPECT_TRUE(sameTables(active(), build(819, 1047)));
}

// The set-up replaces the built-in pair, whose line ends are the other way round.
TEST_F(TranslationSetup, ReplacesTheBuiltInLineEnds) {
    // pages_ is still as constructed here; setUpWith() assigns a new object and fills it, so these
    // two checks come first.
    EXPECT_EQ(active().ebcdicToAscii[0x15], 0x0A);
    EXPECT_EQ(active().ebcdicToAscii[0x25], 0x85);
    ASSERT_TRUE(setUpWith(nullptr, nullptr).ok());
    EXPECT_EQ(active().ebcdicToAscii[0x15], 0x85);
    EXPECT_EQ(active().ebcdicToAscii[0x25], 0x0A);
    EXPECT_EQ(active().asciiToEbcdic[0x0A], 0x25);
    EXPECT_EQ(active().asciiToEbcdic[0x85], 0x15);
}

TEST_F(TranslationSetup, ChoosesFromTheEnvironmentOrIgnoresTheValue) {
    struct Case { const char* ascii; const char* ebcdic; std::uint32_t wantAscii; std::uint32_t wantEbcdic; };
    // Leading zeros do not matter: 037 and 37 are the same page. A sign, blank, hexadecimal prefix
    // or trailing letter makes the whole value ignored, not read up to that point. The numbers
    // just above 65536 and 2^32 would select 37 if they were cut to 16 or 32 bits. A number of the
    // other family is ignored too, so 819 for EBCDIC leaves 1047.
    const Case cases[] = {
        {nullptr, "037", 819, 37},
        {nullptr, "37", 819, 37},
        {nullptr, "0000000000000000000037", 819, 37},
        {nullptr, "37x", 819, 1047},
        {nullptr, "+37", 819, 1047},
        {nullptr, "-37", 819, 1047},
        {nullptr, " 37", 819, 1047},
        {nullptr, "37 ", 819, 1047},
        {nullptr, "0x25", 819, 1047},
        {nullptr, "70000", 819, 1047},
        {nullptr, "65573", 819, 1047},        // 65536 + 37
        {nullptr, "4294967333", 819, 1047},   // 2^32 + 37
        {nullptr, "", 819, 1047},
        {nullptr, "0", 819, 1047},
        {nullptr, "819", 819, 1047},          // an ASCII number
        {nullptr, "12712", 819, 12712},
        {"8859", nullptr, 819, 1047},
        {"1047", nullptr, 819, 1047},         // an EBCDIC number
        {"1252", nullptr, 1252, 1047},
        {"01252", "1140", 1252, 1140},
        {"437", "1047", 437, 1047},
    };
    const TranslationTables defaults = build(819, 1047);
    for (const Case& c : cases) {
        const std::string label = std::string("CODEPAGE_ASCII=") + (c.ascii ? c.ascii : "(unset)") +
                                  " CODEPAGE_EBCDIC=" + (c.ebcdic ? c.ebcdic : "(unset)");
        const TranslationTables want = build(c.wantAscii, c.wantEbcdic);
        // If the wanted tables equalled the defaults, an ignored value would pass as a chosen one,
        // so a case asking for another pair must first differ from 819/1047.
        if (c.wantAscii != 819 || c.wantEbcdic != 1047) {
            ASSERT_FALSE(sameTables(want, defaults)) << label << ": case cannot tell the choice apart";
        }
        EXPECT_TRUE(setUpWith(c.ascii, c.ebcdic).ok()) << label;
        EXPECT_TRUE(pages_.tablesBuilt) << label;
        EXPECT_TRUE(sameTables(active(), want)) << label << " did not select "
                                                << c.wantAscii << "/" << c.wantEbcdic;
    }
}

TEST_F(TranslationSetup, EuroSign) {
    ASSERT_TRUE(setUpWith("1252", "1140").ok());
    // 1140 has the euro sign at X'9F' and 1252 has it at 0x80. Latin-1 has none, so with 819 the
    // byte becomes 0x1A, the SUB control.
    EXPECT_EQ(active().ebcdicToAscii[0x9F], 0x80);
    ASSERT_TRUE(setUpWith("819", "1140").ok());
    EXPECT_EQ(active().ebcdicToAscii[0x9F], 0x1A);
}

TEST_F(TranslationSetup, LookAlikeThroughTheEnvironment) {
    ASSERT_TRUE(setUpWith("437", nullptr).ok());
    EXPECT_EQ(active().asciiToEbcdic[0xF9], 0xB3);
    EXPECT_EQ(active().ebcdicToAscii[0xB3], 0xF9);
}

TEST_F(TranslationSetup, DanishPagePassesTheCompatibilityTest) {
    ASSERT_TRUE(setUpWith(nullptr, "277").ok());
    // 1047 has $, # and @ at these other positions, 277 has Å, Æ and Ø. Latin-1 contains these
    // letters, so the pair is accepted.
    EXPECT_EQ(active().ebcdicToAscii[0x5B], 0xC5);
    EXPECT_EQ(active().ebcdicToAscii[0x7B], 0xC6);
    EXPECT_EQ(active().ebcdicToAscii[0x7C], 0xD8);
}

// Pages without a small a at X'81' are refused, and nothing changes.
TEST_F(TranslationSetup, KatakanaPagesAreIncompatible) {
    for (const char* number : {"290", "930", "9122"}) {
        const Status status = setUpWith(nullptr, number);
        ASSERT_TRUE(status.failed()) << number;
        EXPECT_EQ(status.severity(), RC_DAMAGED) << number;
        EXPECT_EQ(status.message(), std::string("ORF804E ASCII code page 819 and EBCDIC code page ") + number +
                                " are incompatible.");
        EXPECT_FALSE(pages_.tablesBuilt) << number;
        EXPECT_TRUE(sameTables(active(), defaultTranslationTables())) << number;
    }
}

// The Turkish national characters have no place in Latin-1, but in Latin-5.
TEST_F(TranslationSetup, TurkishPageNeedsTheTurkishAsciiPage) {
    const Status status = setUpWith(nullptr, "1026");
    ASSERT_TRUE(status.failed());
    EXPECT_EQ(status.message(), "ORF804E ASCII code page 819 and EBCDIC code page 1026 are incompatible.");
    // Ö has the same byte, 0xD6, in both ASCII pages; İ and Ş are the ones that 819 lacks and 920
    // has.
    ASSERT_TRUE(setUpWith("920", "1026").ok());
    EXPECT_EQ(active().ebcdicToAscii[0x5B], 0xDD);  // U+0130
    EXPECT_EQ(active().ebcdicToAscii[0x7B], 0xD6);  // U+00D6
    EXPECT_EQ(active().ebcdicToAscii[0x7C], 0xDE);  // U+015E
}

// US-ASCII lacks the one national character that each of these pages puts at
// X'5B' (pound sign), X'7B' (N tilde) or X'7C' (section sign); with 37 all are there.
TEST_F(TranslationSetup, EachNationalPositionIsTested) {
    struct Case { const char* ebcdic; bool compatible; };
    // Each refused page fails at one position only, so a set-up that left out the test of X'5B',
    // X'7B' or X'7C' would wrongly accept one of them and show which.
    const Case cases[] = {{"285", false}, {"284", false}, {"273", false}, {"37", true}};
    for (const Case& c : cases) {
        const Status status = setUpWith("367", c.ebcdic);
        EXPECT_EQ(status.failed(), !c.compatible) << c.ebcdic;
        if (status.failed()) {
            EXPECT_EQ(status.message(), std::string("ORF804E ASCII code page 367 and EBCDIC code page ") +
                                    c.ebcdic + " are incompatible.");
        }
    }
}

TEST_F(TranslationSetup, RowsWithoutTableCannotBeOpened) {
    struct Case { const char* ascii; const char* ebcdic; const char* message; };
    // Unlike 0 or 70000, which are ignored, these numbers end the set-up. When both are unusable,
    // as with 1139 and 264, the ASCII one is reported. The message shows the number as read, not
    // as typed: 01030 appears as 1030.
    const Case cases[] = {
        {"907", nullptr, "ORF803E 907 is not a valid ASCII code page number."},
        {"910", nullptr, "ORF803E 910 is not a valid ASCII code page number."},
        {"1139", "264", "ORF803E 1139 is not a valid ASCII code page number."},
        {nullptr, "264", "ORF803E 264 is not a valid EBCDIC code page number."},
        {nullptr, "1005", "ORF803E 1005 is not a valid EBCDIC code page number."},
        {nullptr, "01030", "ORF803E 1030 is not a valid EBCDIC code page number."},
        {"1252", "1031", "ORF803E 1031 is not a valid EBCDIC code page number."},
    };
    for (const Case& c : cases) {
        const Status status = setUpWith(c.ascii, c.ebcdic);
        ASSERT_TRUE(status.failed()) << c.message;
        EXPECT_EQ(status.severity(), RC_DAMAGED) << c.message;
        EXPECT_EQ(status.message(), c.message);
        EXPECT_FALSE(pages_.tablesBuilt) << c.message;
        EXPECT_TRUE(sameTables(active(), defaultTranslationTables())) << c.message;
    }
}

TEST_F(TranslationSetup, RunsOnlyUntilItHasSucceeded) {
    ASSERT_TRUE(setUpWith(nullptr, "290").failed());
    // A failed set-up is tried again.
    setenv("CODEPAGE_EBCDIC", "37", 1);
    // The set-up is called directly because setUpWith() would replace pages_ and lose the state
    // under test.
    ASSERT_TRUE(setupTranslationTables(pages_).ok());
    const TranslationTables with37 = build(819, 37);
    EXPECT_TRUE(sameTables(active(), with37));
    // A successful one is not.
    setenv("CODEPAGE_EBCDIC", "1140", 1);
    setenv("CODEPAGE_ASCII", "1252", 1);
    // 1252 with 1140 is an accepted pair with other tables, so unchanged tables show that the new
    // values were not used.
    EXPECT_TRUE(setupTranslationTables(pages_).ok());
    EXPECT_TRUE(sameTables(active(), with37));
}

}  // namespace
}  // namespace opl
