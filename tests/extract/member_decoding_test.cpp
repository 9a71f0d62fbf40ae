// Member data decoding: blocks, count fields, descriptor words and spanned records,
// sound and damaged, when extracting and when passing a member over.
#include <functional>

#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// Yields only 0xC1 to 0xC9, repeating after nine bytes, and the seed picks where the cycle starts:
// run(10, 1) gives C2 to C9, then C1 and C2. Seeds that differ by less than nine therefore differ
// in each byte, so data taken from the wrong block or in the wrong order shows in a comparison.
Bytes run(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0xC1 + (seed + i) % 9);
    return b;
}
// A count field as the unload writes it; flag, extent and key length as given.
Bytes countField(std::uint8_t flag, std::uint32_t dataLength) {
    // Ten fixed bytes and a two-byte big-endian length make a 12-byte field. The damage functions
    // below rely on these offsets: flag at 0, extent at 1, key length at 9, data length at 10 and
    // 11.
    return concat({Bytes{flag, 0, 0, 0, 0, 0x14, 0, 0, 0x7F, 0}, be(dataLength, 2)});
}

constexpr std::uint8_t FB = RECFM_F | RECFM_B, F = RECFM_F, V = RECFM_V, VS = RECFM_V | RECFM_S,
                       VBS = RECFM_V | RECFM_B | RECFM_S, U = RECFM_U;

// What passing DAMAGED over should give. Damage inside a block's records goes unseen because the
// blocks are not decoded then (passes), while damage to the count fields or the member's end stops
// the extract with the same message (fails). With notChecked the PassedOver test is left out for
// that row.
enum class Skip { passes, fails, notChecked };

// One row of the table, read by both parameterized tests. A null message marks a sound member, and
// then records is compared; with a message, records is not looked at and recordsBefore counts
// instead. The members from message on have defaults, so a row can end as soon as the rest is
// ordinary.
struct DecodeCase {
    const char* name;
    std::uint8_t recfm;
    std::int32_t lrecl;
    std::int32_t blksize;
    std::vector<Bytes> blocks;  // of the member DAMAGED, stored as they stand
    std::vector<Bytes> records;  // delivered when the member is sound
    const char* message = nullptr;  // else: the message that stops it
    std::uint32_t recordsBefore = 0;  // written before the stop
    Skip skip = Skip::passes;  // passing the member over finds the damage too
    // Set by the rows that damage memberRecord(image, 1): that record then begins with the count
    // field of the second block, so fixed offsets into it hit the intended byte.
    bool blockPerRecord = false;
    // Applied to the finished image before it is opened. An empty function means the image stays
    // as built, and is tested as such before the call.
    std::function<void(PdsImage&)> damage = {};
    bool alone = false;  // no member after DAMAGED
};

// The logical records of the first member's data.
Bytes& memberRecord(PdsImage& image, std::size_t k) { return image.memberRecords[image.layout[0].firstRecord + k]; }

// Three segments of different lengths and seeds, so a segment lost, repeated or joined out of
// order changes the assembled record. They are defined ahead of the suite's instantiation in this
// file, hence initialized before the table can need them.
const Bytes A10 = run(10, 1), B20 = run(20, 2), C5 = run(5, 3);

std::vector<DecodeCase> cases() {
    const char* const CONTROL = "Invalid member data control field";
    // Expected where the block's size does not fit its format: a fixed block that is no multiple
    // of LRECL, an undefined one of 101 bytes under a BLKSIZE of 100, or a variable one of just
    // eight bytes.
    const char* const LENGTH = "Invalid member data record length";
    // Expected for a record length below its own four bytes, above LRECL (101 against 100), beyond
    // the block (30 in a block of 20), or cut off: a BDW of 16 leaves two bytes after the first
    // record of 10, too few for another RDW.
    const char* const RDW = "Invalid member data RDW";
    // Expected for segments out of sequence, for a first or last segment of length 4, which holds
    // no data, and for an assembled record that is too long: 10 + 20 = 30 bytes exceed 30 - 4 =
    // 26, yet just fit with an LRECL of 34.
    const char* const SDW = "Invalid member data SDW";
    // R240 is three whole records of 80. R250 leaves 10 bytes after the third, so its row expects
    // three records before the stop.
    const Bytes R240 = run(240, 0), R250 = run(250, 0);
    // In the variable rows dw gives a descriptor word whose length includes its own four bytes,
    // with the segment code second: 1 first, 3 middle, 2 last, 0 complete. A10 thus needs dw(14,
    // 1), and a block holding only that segment starts with dw(18).
    return {
        {"FixedBlockOfThree", FB, 80, 3120, {R240}, {slice(R240, 0, 80), slice(R240, 80, 80), slice(R240, 160, 80)}},
        {"FixedBlockNotWhole", FB, 80, 3120, {R250}, {}, LENGTH, 3},
        // Records of no length would never move on.
        {"FixedLreclZero", F, 0, 3120, {run(80, 0)}, {}, LENGTH, 0, Skip::notChecked},
        {"PassedOverBlockInMember", FB, 80, 3120, {run(80, 1), run(80, 2)}, {run(80, 1), run(80, 2)}, nullptr, 0,
         Skip::passes, false,
         [](PdsImage& image) {
             Bytes& r = memberRecord(image, 0);
             // The unit goes in after the first count field (12 bytes) and its 80 bytes of data,
             // exactly between two units. The expected records do not change, so the decoder must
             // step over its five bytes by the length in its count field.
             const Bytes passed = concat({countField(0xE0, 5), run(5, 7)});
             r.insert(r.begin() + 12 + 80, passed.begin(), passed.end());
         }},
        {"StrayBytesAfterUnit", FB, 80, 3120, {run(80, 1), run(80, 2)}, {}, CONTROL, 1, Skip::fails, true,
         [](PdsImage& image) {
             Bytes& r = memberRecord(image, 0);
             // Five bytes are too few for a 12-byte count field. They follow the end of the first
             // block's unit, so its one record has already been written when the stop comes.
             r.insert(r.end(), 5, 0x00);
         }},
        {"CountFieldFlag", FB, 80, 3120, {run(80, 1), run(80, 2)}, {}, CONTROL, 1, Skip::fails, true,
         [](PdsImage& image) { memberRecord(image, 1)[0] = 0x01; }},
        {"CountFieldKey", FB, 80, 3120, {run(80, 1), run(80, 2)}, {}, CONTROL, 1, Skip::fails, true,
         [](PdsImage& image) { memberRecord(image, 1)[9] = 8; }},
        {"CountFieldExtent", FB, 80, 3120, {run(80, 1), run(80, 2)}, {}, CONTROL, 1, Skip::fails, true,
         [](PdsImage& image) { memberRecord(image, 1)[1] = 1; }},
        {"BlockPastRecord", FB, 80, 3120, {run(80, 1), run(80, 2)}, {}, "Invalid member data CKD field", 1,
         Skip::fails, true, [](PdsImage& image) { putField(memberRecord(image, 1), 10, 81, 2); }},
        {"ControlRecordBeforeEnd", FB, 80, 3120, {run(80, 1), run(80, 2)}, {},
         "TSO TRANSMIT control record encountered before member end-of-file", 2, Skip::fails, true,
         [](PdsImage& image) { image.memberRecords.pop_back(); }, true},

        {"VariableBdwMismatch", V, 100, 200, {concat({dw(100), dw(100), run(96, 0)})}, {}, "Invalid member data BDW"},
        {"VariableEmptyRecord", V, 100, 200, {concat({dw(4 + 8 + 4 + 7), dw(8), run(4, 0), dw(4), dw(7), run(3, 1)})},
         {run(4, 0), Bytes{0x00}, run(3, 1)}},
        {"VariableBlockOfEightBytes", V, 100, 200, {concat({dw(8), dw(4)})}, {}, LENGTH},
        {"VariableRdwBelowFour", V, 100, 200, {concat({dw(13), dw(3), run(5, 0)})}, {}, RDW},
        {"VariableRdwAboveLrecl", V, 100, 200, {concat({dw(105), dw(101), run(97, 0)})}, {}, RDW},
        {"VariableRdwPastBlock", V, 100, 200, {concat({dw(20), dw(30), run(12, 0)})}, {}, RDW},
        {"VariableRdwCutByBlockEnd", V, 100, 200, {concat({dw(16), dw(10), run(6, 0), Bytes{0, 0}})}, {}, RDW, 1},
        {"VariableSegmentCodeIgnored", V, 100, 200, {concat({dw(14), dw(10, 1), run(6, 0)})}, {run(6, 0)}},

        {"SpannedAcrossBlocks", VS, 100, 200,
         {concat({dw(18), dw(14, 1), A10}), concat({dw(28), dw(24, 3), B20}), concat({dw(13), dw(9, 2), C5})},
         {concat({A10, B20, C5})}},
        {"SpannedInOneBlock", VBS, 100, 200, {concat({dw(4 + 14 + 24 + 9), dw(14, 1), A10, dw(24, 3), B20, dw(9, 2), C5})},
         {concat({A10, B20, C5})}},
        {"SpannedCompleteRecords", VBS, 100, 200, {concat({dw(4 + 14 + 9), dw(14), A10, dw(9), C5})}, {A10, C5}},
        {"SpannedThenEnd", VS, 100, 200, {concat({dw(18), dw(14, 1), A10})}, {}, "EOF in segmented member data"},
        {"SpannedThenComplete", VS, 100, 200, {concat({dw(18), dw(14, 1), A10}), concat({dw(14), dw(10), run(6, 0)})},
         {}, SDW},
        {"SpannedStartsWithMiddle", VS, 100, 200, {concat({dw(18), dw(14, 3), A10})}, {}, SDW},
        {"SpannedStartsWithLast", VS, 100, 200, {concat({dw(18), dw(14, 2), A10})}, {}, SDW},
        {"SpannedFirstWithoutData", VBS, 100, 200, {concat({dw(17), dw(4, 1), dw(9, 2), C5})}, {}, SDW},
        {"SpannedNextWithoutData", VBS, 100, 200, {concat({dw(22), dw(14, 1), A10, dw(4, 2)})}, {}, SDW},
        // The assembled record may not exceed LRECL - 4 bytes.
        {"SpannedLongerThanLrecl", VBS, 30, 200, {concat({dw(4 + 14 + 24), dw(14, 1), A10, dw(24, 2), B20})}, {}, SDW},
        {"SpannedAtLrecl", VBS, 34, 200, {concat({dw(4 + 14 + 24), dw(14, 1), A10, dw(24, 2), B20})},
         {concat({A10, B20})}},

        {"UndefinedBlocks", U, 0, 100, {run(100, 0), run(7, 1)}, {run(100, 0), run(7, 1)}},
        {"UndefinedBlockTooLong", U, 0, 100, {run(101, 0)}, {}, LENGTH},
        // No F, V or U bit: blocks are kept whole, no BDW or RDW looked for, the spanned bit unused.
        {"NoLetterBlocksWhole", RECFM_B, 80, 3200, {run(80, 0), run(160, 1)}, {run(80, 0), run(160, 1)}},
        {"NoLetterSpannedBitIgnored", RECFM_B | RECFM_S, 80, 3200, {concat({dw(18), dw(14, 1), A10})},
         {concat({dw(18), dw(14, 1), A10})}},
    };
}

// A sound block for the member after DAMAGED, and the record it holds.
Bytes goodBlock(const DecodeCase& c) {
    // The two high bits choose the format, so spanned rows take the 0x40 branch, while U and the
    // rows with no letter both get a plain block. Each block holds exactly one record, which
    // PassedOver counts on when it expects a record count of 1.
    switch (c.recfm & 0xC0) {
        // With an LRECL of 0 this is an empty block. That does no harm to FixedLreclZero, since
        // extracting stops at DAMAGED and the pass-over test leaves the row out.
        case 0x80: return run(static_cast<std::size_t>(c.lrecl), 4);
        // RDW 9 is 4 + 5 data bytes and BDW 13 is 4 + 9. The segment code stays 0, so the same
        // block is a complete record for spanned formats too.
        case 0x40: return concat({dw(13), dw(9), run(5, 4)});
        default: return run(9, 4);
    }
}

// DAMAGED has to come first, because memberRecord looks up layout[0].
PdsSpec specOf(const DecodeCase& c) {
    PdsSpec pds = pdsSpec("USER1.DAMAGED", c.recfm, c.lrecl, c.blksize);
    pds.blockPerRecord = c.blockPerRecord;
    PdsMember damaged;
    damaged.name = "DAMAGED";
    damaged.blocks = c.blocks;
    pds.members.push_back(damaged);
    // ControlRecordBeforeEnd removes the last logical record of the image. It must be the end of
    // DAMAGED, so that row has no NEXT behind it.
    if (!c.alone) {
        PdsMember next;
        next.name = "NEXT";
        next.blocks = {goodBlock(c)};
        pds.members.push_back(next);
    }
    return pds;
}

// Splits a 2e file: a two-byte big-endian length, then that many bytes. For 00 05 and five data
// bytes the position moves on by 7. A zero length gives an empty record and still advances by 2,
// so the loop always ends.
std::vector<Bytes> framedRecords(const Bytes& file) {
    std::vector<Bytes> out;
    for (std::size_t at = 0; at + 2 <= file.size();) {
        const std::size_t n = (std::size_t{file[at]} << 8) | file[at + 1];
        out.push_back(slice(file, at + 2, n));
        at += 2 + n;
    }
    return out;
}

// The request keeps a bare pointer into pattern, so the caller's string must outlive each call
// made with the request. The tests hold it in a named local for that reason.
ExtractRequest request2e(const std::string& pattern) {
    ExtractRequest r;
    r.extractType = EXTRACT_CONVERT;
    r.outputFormat = FORMAT_2E;
    // Far above the longest record used with this request, so the output limit never causes the
    // stop under test.
    r.recordLength = 32767;
    r.dataSetNumber = 1;
    r.outputPath = pattern.c_str();
    return r;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class MemberDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MemberDecoding, Extracted) {
    const DecodeCase& c = GetParam();
    TempDir dir;
    const PdsSpec pds = specOf(c);
    PdsImage image = buildPdsImage(pds);
    if (c.damage) c.damage(image);
    auto file = openPds(dir, pds, image);
    const std::string pattern = dir.file("&M");
    ExtractRequest r = request2e(pattern);
    const std::vector<Event> events = driveExtract(*file, r);
    // Asserted, not just expected, because the checks below index the first two events.
    ASSERT_GE(events.size(), 2u);
    // The target is announced before the member's blocks are decoded, so even a damaged member
    // gets this event first.
    EXPECT_EQ(events[0].status, targetNew);
    EXPECT_EQ(events[0].memberName, "DAMAGED");
    if (c.message == nullptr) {
        EXPECT_EQ(events[1].status, memberWritten);
        EXPECT_EQ(events[1].recordCount, c.records.size());
        EXPECT_EQ(framedRecords(readBytes(dir.file("DAMAGED"))), c.records);
        EXPECT_EQ(events.back().returnCode, 0u) << events.back().message;
        // NEXT must have been extracted as well, which shows that decoding DAMAGED ended exactly
        // at its end.
        EXPECT_EQ(r.filesCreated, c.alone ? 1u : 2u);
    } else {
        // The damage ends the whole extract: NEXT is not announced after it. The file named is the
        // transmitted one, where the damage lies, not the target.
        EXPECT_EQ(events[1].status, finished);
        EXPECT_EQ(events[1].returnCode, 16u);
        EXPECT_EQ(events[1].message, c.message);
        EXPECT_EQ(events[1].fileName, file->path());
        EXPECT_EQ(events[1].recordCount, c.recordsBefore);
        // Records written before the stop do not survive: the partly written target is removed and
        // not counted as created.
        EXPECT_FALSE(fileExists(dir.file("DAMAGED")));
        EXPECT_EQ(r.filesCreated, 0u);
    }
}

TEST_P(MemberDecoding, PassedOver) {
    const DecodeCase& c = GetParam();
    if (c.skip == Skip::notChecked) GTEST_SKIP();
    // Once by the front end's skip, once because the member is not selected.
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "not selected" : "skipped");
        TempDir dir;
        const PdsSpec pds = specOf(c);
        PdsImage image = buildPdsImage(pds);
        if (c.damage) c.damage(image);
        auto file = openPds(dir, pds, image);
        const std::string pattern = dir.file("&M");
        ExtractRequest r = request2e(pattern);
        char next[] = "NEXT";
        char* names[] = {next};
        if (selected) {
            // These rows have no NEXT, and selecting a name that does not exist would stop the
            // extract for another reason.
            if (c.alone) continue;
            r.memberNames = names;
            r.memberCount = 1;
        }
        // When NEXT is selected, DAMAGED is passed over without being announced, so each question
        // can be answered with proceed. Otherwise each announced member is refused with skip.
        const std::vector<Event> events = driveExtract(*file, r, selected ? proceed : skip);
        const Event& last = events.back();
        if (c.skip == Skip::fails && c.message != nullptr) {
            EXPECT_EQ(last.status, finished);
            EXPECT_EQ(last.returnCode, 16u);
            EXPECT_EQ(last.message, c.message);
            EXPECT_EQ(last.fileName, file->path());
        } else {
            EXPECT_EQ(last.returnCode, 0u) << last.message;
            if (selected) {
                // Only NEXT is written, with the single record of goodBlock. Its count would be
                // off if passing over DAMAGED had stopped at the wrong place.
                EXPECT_EQ(r.filesCreated, 1u);
                EXPECT_EQ(r.recordCount, 1u);
            } else {
                EXPECT_EQ(r.filesSkipped, c.alone ? 1u : 2u);
            }
        }
        EXPECT_FALSE(fileExists(dir.file("DAMAGED")));
    }
}

// The row's name becomes part of the test's name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MemberDecoding, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(MemberSearch, FirstRecordTooShortOrBadFlag) {
    // A record one byte short of a count field, a wrong flag and a key length other than zero.
    const std::function<void(Bytes&)> damages[] = {
        [](Bytes& r) { r.resize(11); },
        [](Bytes& r) { r[0] = 0x80; },
        [](Bytes& r) { r[9] = 1; },
    };
    for (const auto& damage : damages) {
        TempDir dir;
        PdsSpec pds = pdsSpec();
        pds.members = {textMember("ONE", {"X"})};
        PdsImage image = buildPdsImage(pds);
        damage(memberRecord(image, 0));
        auto file = openPds(dir, pds, image);
        const std::string pattern = dir.file("&M");
        ExtractRequest r = request2e(pattern);
        const std::vector<Event> events = driveExtract(*file, r);
        // A single event: the first count field is checked while looking for the member, before
        // its target is announced. Damage further on, as in the table above, comes after
        // targetNew.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].returnCode, 16u);
        EXPECT_EQ(events[0].message, "Invalid member data control field");
        EXPECT_EQ(events[0].fileName, file->path());
    }
}

TEST(MemberSearch, LeadingPassedOverRecordIsIgnored) {
    TempDir dir;
    PdsSpec pds = pdsSpec();
    pds.members = {textMember("ONE", {"X"}), textMember("TWO", {"Y"})};
    PdsImage image = buildPdsImage(pds);
    // A whole logical record of 12 + 5 + 12 = 29 bytes made only of units to be passed over, the
    // second without data. Looking for TWO must go on to the next logical record.
    const Bytes passed = concat({countField(0xE0, 5), run(5, 7), countField(0xE0, 0)});
    image.memberRecords.insert(image.memberRecords.begin() + static_cast<std::ptrdiff_t>(image.layout[1].firstRecord),
                               passed);
    auto file = openPds(dir, pds, image);
    const std::string pattern = dir.file("&M");
    ExtractRequest r = request2e(pattern);
    const std::vector<Event> events = driveExtract(*file, r);
    EXPECT_EQ(events.back().returnCode, 0u) << events.back().message;
    EXPECT_EQ(r.filesCreated, 2u);
    EXPECT_EQ(framedRecords(readBytes(dir.file("TWO"))), std::vector<Bytes>{ebcdicPadded("Y", 80)});
}

TEST(MemberSearch, ManyBlocksOverManyLogicalRecords) {
    TempDir dir;
    // At 80 bytes a record, a block of 800 holds ten, so the 1000 lines need at least 100 blocks.
    PdsSpec pds = pdsSpec("USER1.BIG", FB, 80, 800);
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) lines.push_back("LINE " + std::to_string(i));
    pds.members = {textMember("BIG", lines), textMember("SMALL", {"S"})};
    pds.members[0].aliases = {{"BIGALIAS"}};
    auto file = openPds(dir, pds);
    const std::string pattern = dir.file("&M");
    ExtractRequest r = request2e(pattern);
    const std::vector<Event> events = driveExtract(*file, r);
    EXPECT_EQ(events.back().returnCode, 0u) << events.back().message;
    std::vector<Bytes> expected;
    for (const std::string& l : lines) expected.push_back(ebcdicPadded(l, 80));
    EXPECT_EQ(framedRecords(readBytes(dir.file("BIG"))), expected);
    // 1000 + 1: the alias adds neither a file nor records of its own.
    EXPECT_EQ(r.recordCount, 1001u);
}

TEST(MemberSearch, SpannedRecordsReuseTheBufferAcrossMembers) {
    TempDir dir;
    // A block of 100 leaves at most 92 bytes for data after BDW and SDW, so a record of 900 is
    // assembled from at least ten segments.
    PdsSpec pds = pdsSpec("USER1.VBS", VBS, 1000, 100);
    const Bytes big = run(900, 3), small = run(50, 1);
    pds.members.push_back({"FIRST", {big, small}, {}, {}, {}, {}, {}});
    // Starting with the short record after a member that held a long one, then two long ones in a
    // row, would expose bytes or a length left over from the record before.
    pds.members.push_back({"SECOND", {small, big, big}, {}, {}, {}, {}, {}});
    auto file = openPds(dir, pds);
    const std::string pattern = dir.file("&M");
    ExtractRequest r = request2e(pattern);
    const std::vector<Event> events = driveExtract(*file, r);
    EXPECT_EQ(events.back().returnCode, 0u) << events.back().message;
    EXPECT_EQ(framedRecords(readBytes(dir.file("FIRST"))), (std::vector<Bytes>{big, small}));
    EXPECT_EQ(framedRecords(readBytes(dir.file("SECOND"))), (std::vector<Bytes>{small, big, big}));
}

}  // namespace
}  // namespace opl
