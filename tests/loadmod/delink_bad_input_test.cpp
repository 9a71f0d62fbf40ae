/*
 * Checks which load modules delinkLoadModule() refuses and which it just accepts. soundModule()
 * gives a valid module, each case changes it through a function, and the result is compared by
 * message, severity and the number of calls to the sink. A refusal must come before the first
 * write, so no partial deck is left behind. The cases reach into the CESD by index, which ties
 * them to the order of the calls in soundModule().
 */
#include <gtest/gtest.h>

#include "codepage/translation_tables.h"

#include <functional>

#include "loadmod/delink.h"
#include "module_model.h"

namespace opl::test {
namespace {

// A sound module: MAIN with a constant referring to private code, a label and an
// external reference; each case damages one thing.
ModuleModel soundModule() {
    // The text has X'40' bytes: MAIN takes 00 to 1F, the private code 20 to 3F, so any growth or
    // shift breaks a limit. In the CESD, MAIN is entry 0, the private code 1, the label 2 and EXT
    // 3. The arguments of rld() are the ESDID of the section holding the constant, the ESDID it
    // refers to, the flags and the address.
    ModuleModel model(0x40);
    model.sd("MAIN", 1, 0, 0x20);
    model.pc(2, 0x20, 0x20);
    model.lr("LBL", 3, 0x10, 1);
    model.er("EXT", 4);
    model.rld(1, 2, 0x0C, 0);
    model.rld(1, 4, 0x1C, 4);
    return model;
}

// Puts the data into the entry of MAIN. The copy does not look at the size of the field, so the
// caller must stay within its 40 bytes. Apostrophes count double in the statement: 22 of them and
// 18 letters become 62 characters, which fit, while 23 and 17 become 63, which do not.
void setIdentify(ModuleModel& model, const std::string& data) {
    const std::vector<std::uint8_t> bytes = ebcdicBytes(data);
    CesdEntry& main = model.m.cesd[0];
    std::copy(bytes.begin(), bytes.end(), main.identify.begin());
    main.identifyLength = static_cast<std::uint8_t>(bytes.size());
}

TEST(DelinkBadInput, RefusedBeforeAnythingIsWritten) {
    // Each case should break one rule only, because the message is compared as a whole and a
    // second fault could be reported first.
    const struct {
        const char* what;
        std::function<void(ModuleModel&)> damage;
        const char* message;
    } cases[] = {
        {"section beyond the text", [](ModuleModel& m) { m.m.cesd[1].length = 0x21; },
         "Load module section ESID value 0002 reaches beyond the text"},
        {"section far beyond the text", [](ModuleModel& m) { m.m.cesd[1].address = 0xFFFFF0; },
         "Load module section ESID value 0002 reaches beyond the text"},
        {"R pointer names nothing", [](ModuleModel& m) { m.rld(1, 9, 0x0C, 8); },
         "Load module RLD relocation ESID value 0009 is not defined"},
        {"R pointer 0 of an A-type constant", [](ModuleModel& m) { m.rld(1, 0, 0x0C, 8); },
         "Load module RLD relocation ESID value 0000 is not defined"},
        {"R pointer 0 of a relative-immediate constant", [](ModuleModel& m) { m.rld(1, 0, 0x78, 8); },
         "Load module RLD relocation ESID value 0000 is not defined"},
        {"constant beyond the text",
         [](ModuleModel& m) {
             m.m.cesd[1].length = 0x20;
             // The constant starts inside the private code, but its 4 bytes from 3E would end at
             // 42, past the text's end at 40.
             m.rld(2, 1, 0x0C, 0x3E);
         },
         "Load module address constant at 00003E reaches beyond the text"},
        {"8-byte constant beyond the text", [](ModuleModel& m) { m.rld(2, 1, 0x4C, 0x3C); },
         "Load module address constant at 00003C reaches beyond the text"},
        {"constant in another section", [](ModuleModel& m) { m.rld(1, 2, 0x0C, 0x20); },
         "Load module address constant at 000020 lies outside section ESID value 0001"},
        {"constant across its section's end", [](ModuleModel& m) { m.rld(1, 2, 0x0C, 0x1E); },
         "Load module address constant at 00001E lies outside section ESID value 0001"},
        {"no section at all",
         [](ModuleModel& m) {
             // Removes MAIN and the private code, which makes the label entry 0. The RLD items
             // still name ESDIDs 1 and 2, so the lack of sections has to be found before they are
             // looked at.
             m.m.cesd.erase(m.m.cesd.begin(), m.m.cesd.begin() + 2);
             m.m.cesd[0].ownerEsdid = 0;
         },
         "Load module contains no sections"},
        {"label in common",
         [](ModuleModel& m) {
             m.entry("COMMON", CESD_CM, 5, 0x40, 8);
             // Common has no text of its own in the module, so a label cannot belong to it. Its
             // address, right at the end of the text, must not be what is reported.
             m.m.cesd[2].ownerEsdid = 5;
         },
         "Load module label ESID value 0003 is not in a control section"},
        {"address constant in common",
         [](ModuleModel& m) {
             m.entry("COMMON", CESD_CM, 5, 0x38, 8);
             // Shortens the private code to 20 to 2F, so that common at 38 overlaps nothing. The
             // constant then lies within both the text and common, and the only thing wrong is
             // that common holds it.
             m.m.cesd[1].length = 0x10;
             m.rld(5, 1, 0x0C, 0x38);
         },
         "Load module RLD position ESID value 0005 is not defined"},
        {"two entries with one ESDID", [](ModuleModel& m) { m.er("AGAIN", 4); },
         "Load module CESD ESID value 0004 is defined twice"},
        {"overlapping sections", [](ModuleModel& m) { m.m.cesd[1].address = 0x1F; },
         "Load module section ESID value 0002 overlaps section ESID value 0001"},
        {"label outside its section", [](ModuleModel& m) { m.m.cesd[2].address = 0x21; },
         "Load module label ESID value 0003 lies outside its section"},
        {"IDENTIFY data one byte too long with doubled apostrophes",
         [](ModuleModel& m) { setIdentify(m, std::string(23, '\'') + std::string(17, 'A')); },
         "Load module IDENTIFY data of ESID value 0001 does not fit its statement"},
        {"IDENTIFY length beyond its field", [](ModuleModel& m) { m.m.cesd[0].identifyLength = 41; },
         "Load module IDR data of ESID value 0001 is invalid"},
        {"translator count beyond its field", [](ModuleModel& m) { m.m.cesd[0].translatorCount = 3; },
         "Load module IDR data of ESID value 0001 is invalid"},
    };
    for (const auto& c : cases) {
        // A fresh module for each case, so that damage does not carry over to the next.
        ModuleModel model = soundModule();
        c.damage(model);
        MemorySink sink;
        const Status status = delinkLoadModule(defaultTranslationTables(), model.m, "MEMBER", sink);
        ASSERT_TRUE(status.failed()) << c.what;
        EXPECT_EQ(status.severity(), RC_REFUSED) << c.what;
        EXPECT_EQ(status.message(), c.message) << c.what;
        // Not one call, rather than no bytes: the checks must be finished before the sink is used.
        EXPECT_EQ(sink.calls, 0u) << c.what;
    }
}

// The limits themselves are accepted: the sound module, IDENTIFY data that just fits its
// 80 bytes, a constant that ends with the text, a label at its section's end.
TEST(DelinkBadInput, LimitsAreAccepted) {
    // Counterparts of the refused cases, one step inside the limit. A constant at 3C ends at 40,
    // exactly with the text; a label at 20 stands at the end of MAIN, where 21 is refused. A CXD
    // refers to no section, so its R pointer may be 0, unlike that of an A-type constant.
    const std::function<void(ModuleModel&)> cases[] = {
        [](ModuleModel&) {},
        [](ModuleModel& m) { setIdentify(m, std::string(22, '\'') + std::string(18, 'A')); },
        [](ModuleModel& m) { m.rld(2, 1, 0x0C, 0x3C); },
        [](ModuleModel& m) { m.m.cesd[2].address = 0x20; },
        [](ModuleModel& m) { m.rld(1, 0, 0x3C, 8); },  // CXD
    };
    for (const auto& damage : cases) {
        ModuleModel model = soundModule();
        damage(model);
        MemorySink sink;
        const Status status = delinkLoadModule(defaultTranslationTables(), model.m, "MEMBER", sink);
        EXPECT_TRUE(status.ok()) << status.message();
        EXPECT_GT(sink.calls, 0u);
    }
}

// Sections that each fit 16 MB but not together in one deck once they are put one after
// the other on doubleword boundaries.
TEST(DelinkBadInput, DeckBeyond16MegabytesIsRefused) {
    ModuleModel model(0xFFFFFF);
    // The text itself is within bounds: the private code ends at FFFFF9 and TAIL, 6 bytes long, at
    // FFFFFF. Rounded up to a doubleword, the private code already takes 1000000, which is 16 MB,
    // and leaves no room for TAIL.
    model.pc(1, 0, 0xFFFFF9);
    model.sd("TAIL", 2, 0xFFFFF9, 6);
    // Ties the two sections together: private code has no name by which another deck could refer
    // to it, so it has to share the deck of TAIL.
    model.rld(2, 1, 0x0C, 0xFFFFF9);
    MemorySink sink;
    const Status status = delinkLoadModule(defaultTranslationTables(), model.m, "MEMBER", sink);
    ASSERT_TRUE(status.failed());
    EXPECT_EQ(status.message(), "Load module deck of section ESID value 0001 exceeds 16 MB");
    EXPECT_EQ(sink.calls, 0u);
}

}  // namespace
}  // namespace opl::test
