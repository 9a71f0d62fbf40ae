// The PDS fixture builder must write member data that a reader following the unload
// format finds consistent: count fields whose addresses lie in the extents and give the
// TTRs of the directory, blocks that decode back into the records that were described.
#include <gtest/gtest.h>

#include <map>

#include "pds_builder.h"
#include "program_runner.h"
#include "xmit/pds_directory.h"
#include "xmit/xmit_file.h"

namespace opl {
namespace {

using namespace fixture;

// Two bytes, high one first: 0x03 0x2C gives 812. The caller makes sure that both bytes are there.
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

// What the packing check needs to know of one logical record. A unit is a 12-byte count field
// together with the block behind it, so an end-of-file field alone is a unit of 12 bytes.
struct RecordShape {
    std::size_t size = 0;
    std::size_t units = 0;
    std::size_t firstUnit = 0;  // size of its first unit
};

struct ReadMember {
    // Address of the member's first block, the track number above the low byte and the record
    // number in it, which is the form the directory entries are compared in.
    std::uint32_t ttr = 0;
    std::vector<Bytes> blocks;
    std::vector<RecordShape> records;  // the logical records holding its units
};

// Reads the member data as the unload format describes it, checking every count field.
std::vector<ReadMember> readMembers(XmitFile& file, const DataSetEntry& d) {
    // EXPECT only notes a failure and goes on, so wherever a wrong length would lead to a read
    // outside the record, the members found so far are returned as well.
    std::vector<ReadMember> members;
    EXPECT_TRUE(file.seek(d.dataOffset, 0).ok());
    std::uint32_t lastTrack = 0, lastRecord = 0;
    bool first = true;
    bool inMember = false;
    for (;;) {
        const Status read = file.readRecord();
        EXPECT_TRUE(read.ok()) << read.message();
        // The member data has no count of its own: the first control record after it ends the
        // loop.
        if (file.isControlRecord()) break;
        const std::uint8_t* r = file.data();
        const std::uint32_t n = file.recordLength();
        EXPECT_FALSE(inMember && members.empty());
        // A member starts with a fresh logical record, while a record read inside a member adds
        // one more shape to the same member.
        if (!inMember) members.emplace_back();
        members.back().records.push_back({n, 0, 0});
        std::uint32_t at = 0;
        while (at < n) {
            EXPECT_GE(n - at, 12u) << "stray bytes";
            if (n - at < 12) return members;
            // Of the count field, byte 1 is the extent number, bytes 4-5 the cylinder, 6-7 the
            // track in it, 8 the record number and 10-11 the length of the block that follows.
            const std::uint8_t* c = r + at;
            EXPECT_EQ(c[0], 0x00);
            EXPECT_LT(c[1], d.extentCount);
            EXPECT_EQ(c[9], 0x00);
            const std::uint32_t cc = be16(c + 4), hh = be16(c + 6), dl = be16(c + 10);
            EXPECT_LT(hh, d.tracksPerCylinder);
            const Extent& e = d.extents[c[1]];
            const std::uint32_t absolute = cc * d.tracksPerCylinder + hh;
            EXPECT_GE(absolute, e.firstTrack);
            EXPECT_LT(absolute, e.firstTrack + e.trackCount);
            // The directory counts tracks from the start of the data set, through its extents in
            // their order. With 15 tracks to a cylinder, cylinder 9 track 0 is absolute track 135;
            // if that starts the second extent and the first has 3 tracks, tt is 0 + 3 = 3.
            std::uint32_t tt = absolute - e.firstTrack;
            for (std::uint32_t m = 0; m < c[1]; ++m) tt += d.extents[m].trackCount;
            // Records are numbered from 1 on each track, one after the other.
            if (!first && tt == lastTrack) {
                EXPECT_EQ(c[8], lastRecord + 1);
            } else if (!first) {
                EXPECT_EQ(tt, lastTrack + 1);
                EXPECT_EQ(c[8], 1);
            }
            first = false;
            lastTrack = tt;
            lastRecord = c[8];
            ReadMember& m = members.back();
            // Only the member's first count field gives its TTR, so this must come before inMember
            // is set below. Track 3, record 1 gives 0x301.
            if (!inMember) m.ttr = (tt << 8) | c[8];
            EXPECT_LE(at + 12 + dl, n) << "block runs past its record";
            if (at + 12 + dl > n) return members;
            RecordShape& shape = m.records.back();
            // The count goes up in the test itself, so only the first unit of a record sets
            // firstUnit. The packing check later adds that size to the record before it.
            if (shape.units++ == 0) shape.firstUnit = 12 + dl;
            at += 12 + dl;
            // A length of zero is the end-of-file field. Nothing may follow it in its record, and
            // the break leaves only the inner loop, so the next record read opens the next member.
            if (dl == 0) {
                EXPECT_EQ(at, n) << "the end-of-file field ends its record";
                inMember = false;
                break;
            }
            inMember = true;
            m.blocks.emplace_back(c + 12, c + 12 + dl);
        }
    }
    EXPECT_FALSE(inMember) << "member without end";
    return members;
}

// Records back from blocks, by record format.
std::vector<Bytes> recordsOf(const DataSetEntry& d, const std::vector<Bytes>& blocks) {
    std::vector<Bytes> records;
    // The spanned bit decides whether the third byte of a descriptor is read as a segment code at
    // all.
    const bool spanned = (d.recfmByte & 0x08) != 0;
    Bytes pending;
    bool assembling = false;
    for (const Bytes& b : blocks) {
        // The first letter is enough: blocking does not change how a block is taken apart, and
        // spanning is handled inside the V case.
        switch (d.recfm[0]) {
            case 'F':
                EXPECT_EQ(b.size() % static_cast<std::size_t>(d.lrecl), 0u);
                // Stops before a remainder shorter than a record, so a block of a wrong size fails
                // the check above without a read past its end.
                for (std::size_t at = 0; at + static_cast<std::size_t>(d.lrecl) <= b.size(); at += static_cast<std::size_t>(d.lrecl))
                    records.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at),
                                         b.begin() + static_cast<std::ptrdiff_t>(at) + d.lrecl);
                break;
            case 'V': {
                EXPECT_GE(b.size(), 8u);
                // The block descriptor word counts itself, so it must equal the whole block, and
                // the first record descriptor follows at byte 4.
                EXPECT_EQ(be16(b.data()), b.size()) << "BDW";
                EXPECT_LE(b.size(), static_cast<std::size_t>(d.blksize));
                std::size_t at = 4;
                while (at < b.size()) {
                    const std::uint32_t len = be16(b.data() + at);
                    EXPECT_GE(len, 4u);
                    EXPECT_LE(at + len, b.size());
                    // A length below 4 could leave the loop standing still or make the data range
                    // run backwards, and one too large would copy from outside the block.
                    if (len < 4 || at + len > b.size()) return records;
                    Bytes data(b.begin() + static_cast<std::ptrdiff_t>(at + 4), b.begin() + static_cast<std::ptrdiff_t>(at + len));
                    const std::uint8_t code = spanned ? b[at + 2] : 0;
                    // Code 0 is a whole record, 1 a first segment, and the others continue what is
                    // pending. It is kept outside the loop over the blocks because a record may go
                    // on in the next one.
                    if (code == 0) {
                        EXPECT_FALSE(assembling);
                        records.push_back(data);
                    } else if (code == 1) {
                        EXPECT_FALSE(assembling);
                        pending = data;
                        assembling = true;
                    } else {
                        EXPECT_TRUE(assembling);
                        pending.insert(pending.end(), data.begin(), data.end());
                        if (code == 2) {  // the last segment (3 is one in the middle)
                            records.push_back(pending);
                            assembling = false;
                        }
                    }
                    at += len;
                }
                break;
            }
            default:
                // With an undefined format there are no lengths inside a block: the block is the
                // record.
                records.push_back(b);
        }
    }
    // After the last block no record may still be waiting for its last segment.
    EXPECT_FALSE(assembling);
    return records;
}

// Fills with EBCDIC blanks up to n; a longer record would be cut.
Bytes padded(Bytes r, std::size_t n) {
    r.resize(n, 0x40);
    return r;
}

// A length of 0 asks for varied records of 1 + i * 37 % 300 bytes, at least 1 and at most 300:
// record 9 gets 1 + 333 % 300 = 34. The text is cut where the record is shorter, so record 0 keeps
// just its letter.
std::vector<Bytes> textRecords(int count, std::size_t length, char letter) {
    std::vector<Bytes> out;
    for (int i = 0; i < count; ++i) {
        Bytes r = ebcdic(std::string(1, letter) + std::to_string(i));
        r.resize(length == 0 ? 1 + static_cast<std::size_t>(i * 37 % 300) : length, static_cast<std::uint8_t>(0xC1 + i % 9));
        out.push_back(r);
    }
    return out;
}

struct LayoutCase {
    const char* name;
    // A function and not a finished specification, so that it is built inside the test that uses
    // it. PrintTo lets GoogleTest show the name in place of the object's bytes.
    std::function<PdsSpec()> make;
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class BuilderLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BuilderLayout, MemberDataAgreesWithTheDirectory) {
    const PdsSpec spec = GetParam().make();
    // The image is built once and the file made from it, so the layout compared below belongs to
    // the very bytes that are read back.
    const PdsImage image = buildPdsImage(spec);
    TempDir dir;
    const std::string path = dir.file("f.xmi");
    ASSERT_TRUE(writeFile(path, buildPdsXmit(spec, image)));
    auto opened = XmitFile::open(path);
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto file = std::move(opened).value();
    const Result<const DataSetEntry*> dRead = file->directory(1);
    ASSERT_TRUE(dRead.ok()) << dRead.message();
    const DataSetEntry* d = dRead.value();

    // Main entries are collected in a pass of their own, so that an alias can be checked even if
    // its name comes before the member's in the directory.
    std::map<std::uint32_t, std::string> mainByTtr;
    for (const MemberEntry& e : d->directory) {
        const std::uint32_t ttr = (std::uint32_t{e.ttr()[0]} << 16) | (std::uint32_t{e.ttr()[1]} << 8) | e.ttr()[2];
        if (!e.isAlias()) mainByTtr[ttr] = std::string(e.name(), e.name() + 8);
    }
    for (const MemberEntry& e : d->directory)
        if (e.isAlias()) {
            const std::uint32_t ttr = (std::uint32_t{e.ttr()[0]} << 16) | (std::uint32_t{e.ttr()[1]} << 8) | e.ttr()[2];
            EXPECT_TRUE(mainByTtr.count(ttr)) << "alias without its member";
        }

    const std::vector<ReadMember> read = readMembers(*file, *d);
    ASSERT_EQ(read.size(), spec.members.size());
    // Without a limit of its own, a logical record may hold one full block and its count field:
    // 800 + 12 = 812 for the FB 80 case.
    const std::size_t limit = spec.recordLimit != 0 ? spec.recordLimit : static_cast<std::size_t>(spec.blksize) + 12;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const PdsMember& m = spec.members[i];
        // Members are read in the order of the data, the directory has its own, and the TTR joins
        // the two. The assertion comes first because operator[] would add an empty name for an
        // unknown TTR.
        ASSERT_TRUE(mainByTtr.count(read[i].ttr)) << m.name << " TTR " << std::hex << read[i].ttr;
        const Bytes name = ebcdicPadded(m.name, 8);
        EXPECT_EQ(mainByTtr[read[i].ttr], std::string(name.begin(), name.end()));
        EXPECT_EQ(image.layout[i].ttr, read[i].ttr);
        EXPECT_EQ(image.layout[i].blocks, read[i].blocks);
        // Blocks given raw need not follow the record format, so they are compared as they are and
        // never taken apart.
        const std::vector<Bytes> records = m.blocks.empty() ? recordsOf(*d, read[i].blocks) : read[i].blocks;
        const std::vector<Bytes>& expected = m.blocks.empty() ? m.records : m.blocks;
        ASSERT_EQ(records.size(), expected.size()) << m.name;
        for (std::size_t k = 0; k < records.size(); ++k) {
            // Fixed records are stored at full length, so a shorter one is expected with blanks
            // behind it; other formats keep their length.
            const Bytes want = d->recfm[0] == 'F' && m.blocks.empty() ? padded(expected[k], static_cast<std::size_t>(d->lrecl))
                                                                      : expected[k];
            EXPECT_EQ(records[k], want) << m.name << " record " << k;
        }
        // Units are packed greedily: a record is full when the next unit would not fit.
        const std::vector<RecordShape>& shapes = read[i].records;
        for (std::size_t k = 0; k < shapes.size(); ++k) {
            if (spec.blockPerRecord) {
                EXPECT_EQ(shapes[k].units, 1u) << m.name;
                continue;
            }
            // A unit too large for the limit still has to go somewhere, so it may exceed it, but
            // only alone in its record.
            EXPECT_TRUE(shapes[k].size <= limit || shapes[k].units == 1) << m.name << " record " << k;
            if (k + 1 < shapes.size()) {
                // A record may be followed by another of the same member only if that one's first
                // unit did not fit: 812 + 812 is above 812, while 412 + 12 would have had to
                // share.
                EXPECT_GT(shapes[k].size + shapes[k + 1].firstUnit, limit) << m.name;
            }
        }
    }
    file.reset();
}

PdsSpec fb80() {
    PdsSpec s = pdsSpec("USER1.FB80", RECFM_F | RECFM_B, 80, 800);
    s.members = {textMember("ONE", {"A"}, IspfStats{}), textMember("FULL", {}), textMember("EMPTY", {})};
    // The index is FULL's only until BIG is inserted in front further down; the alias is set after
    // that, when index 0 is BIG. Ten records of 80 bytes fill the 800-byte block.
    s.members[1].records = textRecords(10, 80, 'F');  // exactly one block: its end-of-file field goes alone
    PdsMember big;
    big.name = "BIG";
    // At ten to a block, 95 records make nine full blocks and one of five.
    big.records = textRecords(95, 80, 'B');
    s.members.insert(s.members.begin(), big);
    s.members[0].aliases = {{"BIGALIAS"}};
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuilderLayout,
    ::testing::Values(
        LayoutCase{"fb80", fb80},
        LayoutCase{"unblockedF",
                   [] {
                       PdsSpec s = fb80();
                       s.recfm = RECFM_F;
                       s.blksize = 80;
                       return s;
                   }},
        LayoutCase{"tracksAndExtents",
                   [] {
                       PdsSpec s = fb80();
                       // A small track capacity makes the data go on from track to track, where
                       // record numbers start again from 1.
                       s.trackCapacity = 2000;
                       s.tracksPerCylinder = 15;
                       // The extents are not in ascending order on the volume, so relative tracks
                       // come out right only when counted in the order of the list.
                       s.extents = {{3, 12, 3, 14}, {9, 0, 10, 14}, {2, 0, 2, 14}};
                       return s;
                   }},
        LayoutCase{"blockPerRecord",
                   [] {
                       PdsSpec s = fb80();
                       s.blockPerRecord = true;
                       return s;
                   }},
        LayoutCase{"vb",
                   [] {
                       PdsSpec s = pdsSpec("USER1.VB", RECFM_V | RECFM_B, 304, 1000);
                       s.members = {PdsMember{}, PdsMember{}};
                       s.members[0].name = "VARY";
                       // At most 300 bytes of data and 4 of descriptor stay within the LRECL of
                       // 304.
                       s.members[0].records = textRecords(40, 0, 'V');
                       s.members[1].name = "SHORT";
                       // An empty record is a descriptor of length 4 with nothing behind it, and
                       // must come back as a record.
                       s.members[1].records = {Bytes{}, ebcdic("X")};
                       return s;
                   }},
        LayoutCase{"unblockedV",
                   [] {
                       PdsSpec s = pdsSpec("USER1.V", RECFM_V, 304, 312);
                       s.members = {PdsMember{}};
                       s.members[0].name = "VARY";
                       s.members[0].records = textRecords(12, 0, 'V');
                       return s;
                   }},
        LayoutCase{"vbsSpanned",
                   [] {
                       PdsSpec s = pdsSpec("USER1.VBS", RECFM_V | RECFM_B | RECFM_S, 2000, 400);
                       s.members = {PdsMember{}};
                       s.members[0].name = "SPAN";
                       // A block of 400 has room for 392 bytes after its two descriptors: 392 is
                       // the edge, 1500 must be split over several blocks, and the last record is
                       // empty.
                       s.members[0].records = {Bytes(10, 1), Bytes(1500, 2), Bytes(380, 3), Bytes(392, 4), Bytes(0, 5)};
                       return s;
                   }},
        LayoutCase{"loadLibrary",
                   [] {
                       PdsSpec s = pdsSpec("USER1.LOAD", RECFM_U, 0, 6144);
                       LoadModuleStats st;
                       st.attributes1 = 0xC2;
                       // The block of 6,144 bytes is as long as the block size: with its count
                       // field it makes 6,156, exactly the limit, and so stands alone in its
                       // record.
                       s.members = {loadModuleMember("PROG", {Bytes(72, 0x20), Bytes(20, 0x80), Bytes{0x01, 0, 0, 0, 0},
                                                              Bytes(6144, 0x47), Bytes{0x0D, 0, 0}, Bytes(100, 0x58)},
                                                     st)};
                       s.members[0].aliases = {{"PROGALIA", 0x10}};
                       return s;
                   }},
        LayoutCase{"rawBlocks",
                   [] {
                       PdsSpec s = pdsSpec("USER1.RAW", RECFM_V | RECFM_B, 100, 200);
                       s.members = {PdsMember{}};
                       s.members[0].name = "RAW";
                       // The first block claims 100 bytes but has 4, so it could not be read as V
                       // records; the test takes the path for raw blocks.
                       s.members[0].blocks = {Bytes{0, 100, 0, 0}, Bytes(7, 9)};
                       return s;
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PdsBuilder, RecordsArePackedGreedilyUpToBlksizePlus12) {
    PdsSpec s = pdsSpec("USER1.FB80", RECFM_F | RECFM_B, 80, 800);
    s.members = {textMember("TEN", {}), textMember("FIVE", {})};
    s.members[0].records = textRecords(25, 80, 'T');  // blocks of 800, 800, 400
    s.members[1].records = textRecords(5, 80, 'F');
    const PdsImage image = buildPdsImage(s);
    // Three records for TEN and one for FIVE. A full block with its count field takes all 812
    // bytes, while the 400-byte block leaves room for the end-of-file field.
    ASSERT_EQ(image.memberRecords.size(), 4u);
    EXPECT_EQ(image.memberRecords[0].size(), 812u);
    EXPECT_EQ(image.memberRecords[1].size(), 812u);
    EXPECT_EQ(image.memberRecords[2].size(), 412u + 12u);  // last block and end-of-file field
    EXPECT_EQ(image.memberRecords[3].size(), 412u + 12u);
    // Counted from 0, after the three records of TEN.
    EXPECT_EQ(image.layout[1].firstRecord, 3u);
}

TEST(PdsBuilder, LoadModuleUserDataPointsAtTheFirstTextBlock) {
    PdsSpec s = pdsSpec("USER1.LOAD", RECFM_U, 0, 6144);
    LoadModuleStats st;
    st.attributes1 = 0xC2;
    st.amode = 2;
    st.rmodeAny = true;
    st.authorizationCode = 1;
    s.members = {loadModuleMember("PROG", {Bytes(72, 0x20), Bytes{0x01, 0, 0, 0}, Bytes(300, 0x47), Bytes{0x0D, 0},
                                           Bytes(50, 0x47)},
                                  st)};
    s.members[0].aliases = {{"PROGALIA", 0x10}};
    const PdsImage image = buildPdsImage(s);
    ASSERT_EQ(image.entries.size(), 2u);
    const Bytes& main = image.entries[0];  // PROG sorts before PROGALIA
    const Bytes& alias = image.entries[1];
    // The low five bits of byte 11 count halfwords of user data behind the 12 fixed bytes: 0x2C
    // gives 12, so 12 + 24 = 36. In the alias, 0xB1 gives 17, so 12 + 34 = 46, and its top bit
    // marks an alias.
    ASSERT_EQ(main.size(), 36u);
    ASSERT_EQ(alias.size(), 46u);
    EXPECT_EQ(main[11], 0x2C);
    EXPECT_EQ(alias[11], 0xB1);
    // The text block is the third block: TTR one record number after the first block's.
    const std::uint32_t first = image.layout[0].ttr;
    // Blocks on one track are numbered one after the other, and two of them come before the first
    // text, hence first + 2.
    EXPECT_EQ(Bytes(main.begin() + 12, main.begin() + 15), be(first + 2, 3));
    EXPECT_EQ(Bytes(main.begin() + 22, main.begin() + 25), be(350, 3));  // both text blocks
    // The length of the first text block alone, unlike the total of 300 + 50 before it.
    EXPECT_EQ(Bytes(main.begin() + 25, main.begin() + 27), be(300, 2));
    EXPECT_EQ(main[20], 0xC2);
    EXPECT_EQ(main[30], 0x88);
    EXPECT_EQ(main[31], 0x12);
    EXPECT_EQ(main[33], 0x01);
    EXPECT_EQ(main[34], 0x01);
    EXPECT_EQ(Bytes(alias.begin() + 27, alias.begin() + 30), be(0x10, 3));
    EXPECT_EQ(Bytes(alias.begin() + 33, alias.begin() + 36), be(0x10, 3));
    EXPECT_EQ(Bytes(alias.begin() + 36, alias.begin() + 44), ebcdicPadded("PROG", 8));
    // The authorization code is at byte 34 in the main entry. The alias has 11 more bytes in front
    // of it, 33 to 43, with the member's name at their end, so it moves to 45.
    EXPECT_EQ(alias[45], 0x01);
}

TEST(PdsBuilder, FindEntryAndCountFieldTtr) {
    PdsSpec s = fb80();
    s.extents = {{3, 12, 3, 14}, {9, 0, 10, 14}};
    s.trackCapacity = 2000;
    const PdsImage image = buildPdsImage(s);
    for (const MemberLayout& m : image.layout) {
        const EntryLocation at = findEntry(image, m.name);
        // Asserted before use, since the block number and the offset mean something only for a
        // name that was found.
        ASSERT_TRUE(at.found) << m.name;
        const Bytes& block = image.directoryBlocks[at.block];
        EXPECT_EQ(Bytes(block.begin() + 20 + static_cast<std::ptrdiff_t>(at.offset), block.begin() + 28 + static_cast<std::ptrdiff_t>(at.offset)),
                  ebcdicPadded(m.name, 8));
        // The offset counts from byte 20 of the block, and the TTR follows the 8-byte name. The
        // shift binds tighter than the or, so bytes 00 03 01 give 0x000301.
        const std::uint32_t ttr = be16(block.data() + 20 + at.offset + 8) << 8 | block[20 + at.offset + 10];
        EXPECT_EQ(ttr, m.ttr);
        // The address in the member's first count field must turn into the same TTR as the
        // directory entry and the layout give.
        EXPECT_EQ(countFieldTtr(image, image.memberRecords[m.firstRecord].data()), m.ttr) << m.name;
    }
    EXPECT_FALSE(findEntry(image, "NOTHERE").found);
}

}  // namespace
}  // namespace opl
