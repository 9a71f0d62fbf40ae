/*
 * Builds unloaded partitioned data sets in memory, wraps them in transmitted files, and checks
 * what XmitFile makes of intact and damaged ones. A case runs from a PdsSpec to a PdsImage of raw
 * records, then to the DataSetSpec and the file bytes, so damage can be done at whichever of these
 * levels can express it. OpenedFile writes the bytes out and holds either the open file or the
 * failure message. Opening checks the unload header and settles type and extents, while the
 * directory is read only when directory() is called and then kept. So header damage shows at the
 * open, and directory damage only at that call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "pds_builder.h"
#include "program_runner.h"
#include "xmit/pds_directory.h"
#include "xmit/xmit_file.h"
#include "xmit_file_probe.h"

namespace opl {
namespace {

using namespace fixture;

// Shared by the cases with bad block, entry or end marker bytes. A control record met inside the
// directory has a message of its own.
const char* const INVALID_DIRECTORY = "Invalid TSO TRANSMIT file (invalid directory data record)";

// A transmitted file written to a temporary directory and opened in this process. The
// message says why the open or the last directory call failed; it is empty when neither did.
struct OpenedFile {
    // Declared before file, so the directory is set up first and is still there when the file
    // object goes.
    TempDir dir;
    std::unique_ptr<XmitFile> file;
    std::string message;
    // A failed open does not fail the test here: it leaves file null and keeps the reason in
    // message, which the header damage cases compare. The write is checked with EXPECT because
    // gtest's ASSERT macros return from the function and cannot be used in a constructor.
    explicit OpenedFile(const Bytes& bytes) {
        const std::string path = dir.file("f.xmi");
        EXPECT_TRUE(writeFile(path, bytes));
        Result<std::unique_ptr<XmitFile>> opened = XmitFile::open(path);
        if (opened.failed())
            message = opened.message();
        else
            file = std::move(opened).value();
    }
    // Lets go of the open file while its temporary directory still exists.
    ~OpenedFile() { file.reset(); }
    // The data set with its directory, or null with the reason in the message.
    const DataSetEntry* directory(std::uint32_t dataSetNumber) {
        // Data sets are numbered from 1, so number 1 is dataSets()[0]. The file must have opened:
        // with a failed open this would go through a null pointer, as would the two operators
        // below. Tests therefore look at message first when an open may fail.
        const Result<const DataSetEntry*> read = file->directory(dataSetNumber);
        // Overwritten on each call, so a success after a failure clears the old reason, and an
        // open error does not linger either.
        message = read.failed() ? read.message() : "";
        return read.ok() ? read.value() : nullptr;
    }
    XmitFile& operator*() { return *file; }
    XmitFile* operator->() { return file.get(); }
};

// For cases that change the finished records. Those that stop at the image use buildPdsXmit
// instead.
Bytes withDataSet(const DataSetSpec& d) {
    XmitSpec x;
    x.dataSets.push_back(d);
    return buildXmit(x);
}

// Two members with ISPF statistics and one without, in FB 80.
PdsSpec threeMembers() {
    PdsSpec pds = pdsSpec("USER1.SOURCE");
    // BETA is given before ALPHA on purpose of order: the directory comes back sorted as ALPHA,
    // BETA, GAMMA. With 15 halfwords of statistics the first two entries take 12 + 30 = 42 bytes
    // and GAMMA takes 12, and the offsets used in the damage cases rest on these sizes.
    pds.members = {textMember("BETA", {"B1", "B2"}, IspfStats{}), textMember("ALPHA", {"A1"}, IspfStats{}),
                   textMember("GAMMA", {"G1", "G2", "G3"})};
    return pds;
}

// Names in a directory entry are EBCDIC and fill 8 bytes, so comparisons need the padded form.
Bytes entryName(std::string_view ascii) { return ebcdicPadded(ascii, 8); }

// ---- Unload header ----

struct HeaderDamage {
    // Also becomes the suffix of the generated test name, so it must be unique in the table and
    // made of letters, digits and underscores.
    const char* name;
    // Called without a check, so it must not be empty; noEdit fills the place. It gets the spec
    // too, because an extent change has to be made there and the image built again.
    std::function<void(PdsSpec&, PdsImage&)> edit;
    std::function<void(DataSetSpec&)> editRecords;  // after assembly, may be empty
    const char* message;
    // Found by gtest when it prints a parameter, so that a failure shows the case name and not the
    // raw bytes of the struct.
    friend void PrintTo(const HeaderDamage& c, std::ostream* os) { *os << c.name; }
};

class DamagedUnloadHeader : public ::testing::TestWithParam<HeaderDamage> {};

TEST_P(DamagedUnloadHeader, EndsTheOpenWithItsMessage) {
    PdsSpec pds = threeMembers();
    PdsImage image = buildPdsImage(pds);
    GetParam().edit(pds, image);
    // Has to follow the edit, since the records are made from the image as it stands now. The
    // record edits come after this for the same reason.
    DataSetSpec d = pdsDataSet(pds, image);
    if (GetParam().editRecords) GetParam().editRecords(d);
    OpenedFile f(withDataSet(d));
    EXPECT_EQ(f.message, GetParam().message);
}

const auto noEdit = [](PdsSpec&, PdsImage&) {};

// Records are counted from 0 here: data[0] is control record 1, data[1] control record 2. Lengths
// are tried on both sides of the accepted ones (35 bytes for R1, 275 and 277 for R2), and values
// just beyond their range: 0 and 257 tracks per cylinder, 0 and 17 extents.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedUnloadHeader,
    ::testing::Values(
        HeaderDamage{"r1IsControlRecord", noEdit, [](DataSetSpec& d) { d.data[0].control = true; },
                     "Invalid TSO TRANSMIT file data (missing IEBCOPY control record 1)"},
        HeaderDamage{"r1Of35Bytes", [](PdsSpec&, PdsImage& i) { i.copyr1.resize(35); }, {},
                     "Invalid TSO TRANSMIT file data (bad IEBCOPY R1 length)"},
        HeaderDamage{"r1OfOneByte", [](PdsSpec&, PdsImage& i) { i.copyr1.resize(1); }, {},
                     "Invalid TSO TRANSMIT file data (bad IEBCOPY R1 length)"},
        HeaderDamage{"r1Id", [](PdsSpec&, PdsImage& i) { i.copyr1[3] = 0x0E; }, {},
                     "Invalid TSO TRANSMIT file data (bad IEBCOPY R1 ID)"},
        HeaderDamage{"tracksPerCylinder0", [](PdsSpec&, PdsImage& i) { putField(i.copyr1, 26, 0, 2); }, {},
                     "Invalid TSO TRANSMIT file data (bad IEBCOPY R1 device information)"},
        HeaderDamage{"tracksPerCylinder257", [](PdsSpec&, PdsImage& i) { putField(i.copyr1, 26, 257, 2); }, {},
                     "Invalid TSO TRANSMIT file data (bad IEBCOPY R1 device information)"},
        HeaderDamage{"controlRecordCount1", [](PdsSpec&, PdsImage& i) { i.copyr1[36] = 1; }, {},
                     "Invalid TSO TRANSMIT file data (bad IEBCOPY control record count)"},
        HeaderDamage{"controlRecordCountInPdseUnload",
                     [](PdsSpec&, PdsImage& i) {
                         // Marks the unload as a PDSE one, as in the flag cases further down. The
                         // control record count is still checked for this kind, and 3 is refused.
                         i.copyr1[0] = 0x40;
                         i.copyr1[36] = 3;
                     },
                     {}, "Invalid TSO TRANSMIT file data (bad IEBCOPY control record count)"},
        HeaderDamage{"r2IsControlRecord", noEdit, [](DataSetSpec& d) { d.data[1].control = true; },
                     "Invalid TSO TRANSMIT file data (missing IEBCOPY control record 2)"},
        HeaderDamage{"r2Absent", noEdit, [](DataSetSpec& d) { d.data.resize(1); },
                     "Invalid TSO TRANSMIT file data (missing IEBCOPY control record 2)"},
        HeaderDamage{"r2Of275Bytes", [](PdsSpec&, PdsImage& i) { i.copyr2.resize(275); }, {},
                     "Invalid TSO TRANSMIT file data (bad IEBCOPY R2 length)"},
        HeaderDamage{"r2Of277Bytes", [](PdsSpec&, PdsImage& i) { i.copyr2.push_back(0); }, {},
                     "Invalid TSO TRANSMIT file data (bad IEBCOPY R2 length)"},
        HeaderDamage{"noExtents", [](PdsSpec&, PdsImage& i) { i.copyr2[0] = 0; }, {},
                     "Invalid TSO TRANSMIT file data (bad IEBCOPY R2 extents)"},
        HeaderDamage{"seventeenExtents", [](PdsSpec&, PdsImage& i) { i.copyr2[0] = 17; }, {},
                     "Invalid TSO TRANSMIT file data (bad IEBCOPY R2 extents)"},
        HeaderDamage{"firstHeadEqualsTracksPerCylinder",
                     [](PdsSpec& s, PdsImage& i) {
                         // An extent is first cylinder, first head, last cylinder, last head. With
                         // 15 tracks per cylinder the heads run from 0 to 14, so 15 is the first
                         // value out of range.
                         s.extents = {{20, 15, 21, 14}};
                         i = buildPdsImage(s);
                     },
                     {}, "Invalid TSO TRANSMIT file data (bad IEBCOPY R2 extent information)"},
        HeaderDamage{"lastHeadEqualsTracksPerCylinder",
                     [](PdsSpec& s, PdsImage& i) {
                         // The first extent is good and the second bad, so a check of the first
                         // extent alone would let this through.
                         s.extents = {{20, 0, 20, 14}, {30, 0, 30, 15}};
                         i = buildPdsImage(s);
                     },
                     {}, "Invalid TSO TRANSMIT file data (bad IEBCOPY R2 extent information)"},
        HeaderDamage{"firstTrackAfterLast",
                     [](PdsSpec& s, PdsImage& i) {
                         // Off by a single track: the extent would start at 21 * 15 + 0 = 315 and
                         // end at 20 * 15 + 14 = 314.
                         s.extents = {{21, 0, 20, 14}};
                         i = buildPdsImage(s);
                     },
                     {}, "Invalid TSO TRANSMIT file data (bad IEBCOPY R2 extent information)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The open ends there, so the program reports the message with status 16.
TEST(UnloadHeader, DamageEndsTheRunWithStatus16) {
    PdsSpec pds = threeMembers();
    PdsImage image = buildPdsImage(pds);
    image.copyr2.resize(275);
    TempDir dir;
    const std::string path = dir.file("f.xmi");
    ASSERT_TRUE(writeFile(path, buildPdsXmit(pds, image)));
    const RunResult r = runOpl({"-l", path});
    EXPECT_EQ(r.status, 16);
    // Nothing may reach standard output, not even the banner: it goes to the error stream together
    // with the message, which has the path in front.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ORL010I Orvane Pelmor - version 3.0.07\n" + path +
                         ": Invalid TSO TRANSMIT file data (bad IEBCOPY R2 length)\n");
}

// The counterpart of the damage cases: header forms that must still open as an ordinary PDS.
TEST(UnloadHeader, AcceptedShapes) {
    struct Case {
        const char* name;
        std::function<void(PdsImage&)> edit;
    };
    // A 36-byte R1 ends at index 35, so it has no control record count at index 36, and that must
    // not be taken for an error. 255 tracks per cylinder is the largest value here that leaves the
    // type a PDS; 256 still opens but makes it a PDSE.
    const Case cases[] = {
        {"r1Of36Bytes", [](PdsImage& i) { i.copyr1.resize(36); }},
        {"r1Of56Bytes", [](PdsImage& i) { i.copyr1.resize(56); }},
        {"controlRecordCount2", [](PdsImage& i) { i.copyr1[36] = 2; }},
        {"tracksPerCylinder255", [](PdsImage& i) { putField(i.copyr1, 26, 255, 2); }},
    };
    for (const Case& c : cases) {
        PdsSpec pds = threeMembers();
        pds.tracksPerCylinder = 1;  // keeps the extents valid for every case
        PdsImage image = buildPdsImage(pds);
        c.edit(image);
        OpenedFile f(buildPdsXmit(pds, image));
        ASSERT_EQ(f.message, "") << c.name;
        ASSERT_EQ(f->dataSets().size(), 1u) << c.name;
        EXPECT_EQ(f->dataSets()[0].type, TYPE_PDS) << c.name;
    }
}

// One combination of header flags with the type it must lead to and the answer to a directory
// request. These headers all open; it is only the directory that is refused for types other than
// TYPE_PDS.
struct TypeCase {
    const char* name;
    // 0x01 or 0x40 makes the data set a PDSE, and 0x08 next to 0x40 makes it a load library. 0x80
    // outranks them: 0xC8 has all three high meanings set and still gives TYPE_UNKNOWN with no
    // load library.
    std::uint8_t unloadFlags;
    // 0x08 here makes a PDSE of an otherwise plain unload. Beside unload flag 0x40 it changes
    // nothing, and in particular does not turn on loadLibrary.
    std::uint8_t smsFlags;
    std::uint16_t tracksPerCylinder;
    std::uint32_t type;
    bool loadLibrary;
    const char* directoryMessage;  // "" when the directory is read
    friend void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }
};

class UnloadFlags : public ::testing::TestWithParam<TypeCase> {};

TEST_P(UnloadFlags, DecideTheType) {
    const TypeCase& c = GetParam();
    PdsSpec pds = threeMembers();
    pds.unloadFlags = c.unloadFlags;
    pds.smsFlags = c.smsFlags;
    pds.tracksPerCylinder = c.tracksPerCylinder;
    PdsImage image = buildPdsImage(pds);
    if ((c.unloadFlags & 0x80) != 0) image.copyr1[36] = 9;  // not examined for these
    OpenedFile f(buildPdsXmit(pds, image));
    ASSERT_EQ(f.message, "");
    EXPECT_EQ(f->dataSets()[0].type, c.type);
    // Settled by the open for a PDSE. For a PDS it is false until the directory has been read,
    // because it depends on the entries.
    EXPECT_EQ(f->dataSets()[0].loadLibrary, c.loadLibrary);
    const DataSetEntry* d = f.directory(1);
    EXPECT_EQ(f.message, c.directoryMessage);
    // A null result and a message must go together: neither may come without the other.
    EXPECT_EQ(d != nullptr, std::string(c.directoryMessage).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnloadFlags,
    ::testing::Values(TypeCase{"plain", 0x00, 0x00, 15, TYPE_PDS, false, ""},
                      TypeCase{"otherLowBits", 0x06, 0x00, 15, TYPE_PDS, false, ""},
                      TypeCase{"pdseBit", 0x01, 0x00, 15, TYPE_PDSE, false, "PDSE data sets are not supported"},
                      TypeCase{"smsPdse", 0x00, 0x08, 15, TYPE_PDSE, false, "PDSE data sets are not supported"},
                      TypeCase{"pdseUnload", 0x40, 0x00, 15, TYPE_PDSE, false, "PDSE data sets are not supported"},
                      TypeCase{"pdseLoadUnload", 0x48, 0x00, 15, TYPE_PDSE, true, "PDSE data sets are not supported"},
                      TypeCase{"smsFlagIgnoredInPdseUnload", 0x40, 0x08, 15, TYPE_PDSE, false,
                               "PDSE data sets are not supported"},
                      TypeCase{"tracksPerCylinder256", 0x00, 0x00, 256, TYPE_PDSE, false,
                               "PDSE data sets are not supported"},
                      TypeCase{"unknown80", 0x80, 0x00, 15, TYPE_UNKNOWN, false, "Directory information is not available"},
                      TypeCase{"unknownC0", 0xC8, 0x00, 15, TYPE_UNKNOWN, false,
                               "Directory information is not available"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cylinder and head pairs are turned into track numbers with both ends included. The second
// extent starts at 5 * 15 + 0 = 75 and ends at 5 * 15 + 14 = 89, which makes 89 - 75 + 1 = 15
// tracks.
TEST(UnloadHeader, ExtentsAreKeptAsFirstTrackAndTrackCount) {
    PdsSpec pds = threeMembers();
    pds.extents = {{0, 0, 0, 14}, {5, 0, 5, 14}};
    OpenedFile f(buildPdsXmit(pds));
    ASSERT_EQ(f.message, "");
    const DataSetEntry& d = f->dataSets()[0];
    EXPECT_EQ(d.tracksPerCylinder, 15);
    ASSERT_EQ(d.extentCount, 2);
    EXPECT_EQ(d.extents[0].firstTrack, 0u);
    EXPECT_EQ(d.extents[0].trackCount, 15u);
    EXPECT_EQ(d.extents[1].firstTrack, 75u);
    EXPECT_EQ(d.extents[1].trackCount, 15u);
}

// Sixteen is the largest count accepted. The extents run from high cylinders to low ones, so the
// test also shows that their order is kept and that they need not ascend.
TEST(UnloadHeader, SixteenExtentsAcrossCylinders) {
    PdsSpec pds = threeMembers();
    pds.tracksPerCylinder = 30;
    for (std::uint16_t i = 0; i < 16; ++i)
        pds.extents.push_back({static_cast<std::uint16_t>(600 - 10 * i), 25, static_cast<std::uint16_t>(601 - 10 * i), 4});
    OpenedFile f(buildPdsXmit(pds));
    ASSERT_EQ(f.message, "");
    const DataSetEntry& d = f->dataSets()[0];
    ASSERT_EQ(d.extentCount, 16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(d.extents[i].firstTrack, (600 - 10 * i) * 30 + 25) << i;
        // From head 25 of one cylinder to head 4 of the next, with 30 tracks in each: 30 + 4 - 25
        // + 1 = 10. Subtracting the heads alone would go below zero.
        EXPECT_EQ(d.extents[i].trackCount, 10u) << i;
    }
}

// ---- directory ----

TEST(Directory, EntriesInDirectoryOrderWithTheirBytes) {
    const PdsSpec pds = threeMembers();
    const PdsImage image = buildPdsImage(pds);
    OpenedFile f(buildPdsXmit(pds, image));
    ASSERT_EQ(f.message, "");
    const DataSetEntry* d = f.directory(1);
    ASSERT_NE(d, nullptr) << f.message;
    EXPECT_EQ(f.message, "");
    ASSERT_EQ(d->memberCount, 3u);
    ASSERT_EQ(d->directory.size(), 3u);
    // The longest of the three entries, 12 + 2 * 15 bytes, not their sum or the fixed array size.
    EXPECT_EQ(d->directorySlotSize, 42u);
    EXPECT_FALSE(d->hasAliases);
    EXPECT_FALSE(d->loadLibrary);
    const char* const names[] = {"ALPHA", "BETA", "GAMMA"};
    for (std::size_t i = 0; i < 3; ++i) {
        const MemberEntry& m = d->directory[i];
        EXPECT_EQ(Bytes(m.bytes.begin(), m.bytes.begin() + 8), entryName(names[i]));
        ASSERT_EQ(m.length, image.entries[i].size());
        EXPECT_EQ(Bytes(m.bytes.begin(), m.bytes.begin() + m.length), image.entries[i]);
        // The array has a fixed size, and whatever lies past the entry's own length must be zero,
        // not left over from a longer entry or the next one.
        for (std::size_t k = m.length; k < MemberEntry::MAX_LENGTH; ++k) EXPECT_EQ(m.bytes[k], 0) << i << " " << k;
    }
    // GAMMA has no statistics, so its entry is the bare minimum: 8 bytes of name, 3 of address and
    // 1 indicator byte.
    EXPECT_EQ(d->directory[2].length, 12u);

    // dataOffset is where the first member's data record starts.
    ASSERT_GT(d->dataOffset, d->directoryOffset);
    // Reading a record at each offset proves that it points at a record start and not into the
    // middle of one.
    ASSERT_TRUE(f->seek(d->dataOffset, 0).ok());
    ASSERT_TRUE(f->readRecord().ok());
    EXPECT_FALSE(f->isControlRecord());
    EXPECT_EQ(Bytes(f->data(), f->data() + f->recordLength()), image.memberRecords[0]);
    ASSERT_TRUE(f->seek(d->directoryOffset, 0).ok());
    ASSERT_TRUE(f->readRecord().ok());
    // One directory block of 276 bytes and the 12-byte end marker share this record, so the
    // directory can end partway through a record.
    EXPECT_EQ(f->recordLength(), 276u + 12u);
}

// The slot must hold the longest entry wherever it stands in the directory, so the mixed cases put
// it second as well as leave a shorter one beside it.
TEST(Directory, SlotSizeIsTheLongestEntry) {
    struct Case {
        const char* name;
        std::vector<PdsMember> members;
        std::uint32_t slotSize;
    };
    IspfStats short14;
    short14.halfwords = 14;
    PdsMember withRaw = textMember("RAW", {"R"});
    // 62 bytes are 31 halfwords, the most the five low bits of the indicator byte can count. That
    // gives the longest possible entry, 12 + 62 = 74 bytes.
    withRaw.userData = Bytes(62, 0x11);
    const Case cases[] = {
        {"plainEntries", {textMember("A", {"1"}), textMember("B", {"2"})}, 12},
        {"ispf15", {textMember("A", {"1"}, IspfStats{}), textMember("B", {"2"}, IspfStats{})}, 42},
        {"mixed", {textMember("A", {"1"}), textMember("B", {"2"}, short14)}, 40},
        {"longest", {textMember("A", {"1"}, IspfStats{}), withRaw}, 74},
    };
    for (const Case& c : cases) {
        PdsSpec pds = pdsSpec();
        pds.members = c.members;
        OpenedFile f(buildPdsXmit(pds));
        const DataSetEntry* d = f.directory(1);
        ASSERT_NE(d, nullptr) << c.name << ": " << f.message;
        EXPECT_EQ(d->directorySlotSize, c.slotSize) << c.name;
        EXPECT_EQ(d->memberCount, c.members.size()) << c.name;
    }
}

// A block has 256 - 2 = 254 bytes for entries, so at most six of 42 bytes fit and forty need at
// least seven blocks. Together with the spare blocks, the two blocks per record and the end marker
// in a record of its own, the reader has to carry on over both block and record ends.
TEST(Directory, ManyEntriesOverSeveralBlocksAndRecords) {
    PdsSpec pds = pdsSpec();
    for (int i = 0; i < 40; ++i) {
        char name[9];
        // Names are given from M00039 down to M00000 and must come back ascending, as the loop
        // further down expects.
        std::snprintf(name, sizeof name, "M%05d", 39 - i);
        pds.members.push_back(textMember(name, {name}, IspfStats{}));
    }
    pds.directoryBlocksPerRecord = 2;
    pds.endMarkerOwnRecord = true;
    pds.spareDirectoryBlocks = 3;
    const PdsImage image = buildPdsImage(pds);
    ASSERT_GT(image.directoryBlocks.size(), 8u);
    OpenedFile f(buildPdsXmit(pds, image));
    const DataSetEntry* d = f.directory(1);
    ASSERT_NE(d, nullptr) << f.message;
    ASSERT_EQ(d->memberCount, 40u);
    for (std::size_t i = 0; i < 40; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "M%05d", static_cast<int>(i));
        EXPECT_EQ(Bytes(d->directory[i].bytes.begin(), d->directory[i].bytes.begin() + 8), entryName(name));
    }
    // The data must start after the spare blocks and the separate end marker record, not right
    // after the last entry.
    ASSERT_TRUE(f->seek(d->dataOffset, 0).ok());
    ASSERT_TRUE(f->readRecord().ok());
    EXPECT_EQ(Bytes(f->data(), f->data() + f->recordLength()), image.memberRecords[0]);
}

// Blocks after the end entry are checked for their count field only.
TEST(Directory, BlocksAfterTheEndEntryAreNotExamined) {
    PdsSpec pds = threeMembers();
    pds.spareDirectoryBlocks = 2;
    PdsImage image = buildPdsImage(pds);
    // The fill leaves the first 12 bytes, the count field, as they were. The key, the length and
    // the entries become 0xC1, so the length reads 0xC1C1, which would be refused in a block still
    // being searched for entries.
    for (std::size_t b = image.directoryBlocks.size() - 2; b < image.directoryBlocks.size(); ++b)
        std::fill(image.directoryBlocks[b].begin() + 12, image.directoryBlocks[b].end(), 0xC1);
    OpenedFile f(buildPdsXmit(pds, image));
    const DataSetEntry* d = f.directory(1);
    ASSERT_NE(d, nullptr) << f.message;
    EXPECT_EQ(d->memberCount, 3u);
}

// The directory's entries stop at a name that begins with 0xFF, or at the end marker if no such
// name came first. The length counts its own 2 bytes, and offsets in a block's data area are 20
// less than in the block, which has 12 bytes of count field and 8 of key in front.
TEST(Directory, EndEntryForms) {
    struct Case {
        const char* name;
        std::function<void(Bytes& block)> edit;  // the first (only) directory block
        std::uint32_t members;
    };
    const Case cases[] = {
        // The three entries are 42 + 42 + 12 bytes; the end entry follows at 98.
        {"endEntryInItsBlock", [](Bytes&) {}, 3},
        {"bytesInUse10WithEndEntryFirst",
         [](Bytes& b) {
             // The smallest length that can hold an end entry: 2 for the length itself and 8 for
             // the name. Only the name of an end entry has to be there, not the full 12 bytes.
             putField(b, 20, 10, 2);
             b[22] = 0xFF;
         },
         0},
        {"bytesInUseAbove256WithEndEntryFirst",
         [](Bytes& b) {
             // The end entry comes first, so a length beyond the block does no harm. Without an
             // end entry there, even 257 is refused, as a damage case below shows.
             putField(b, 20, 0xFFFF, 2);
             b[22] = 0xFF;
         },
         0},
        {"nameBeginningWithFF", [](Bytes& b) { b[20 + 2 + 42] = 0xFF; }, 1},
        {"endEntryWith8BytesLeft", [](Bytes& b) { putField(b, 20, 2 + 96 + 8, 2); }, 3},
        {"endMarkerBeforeAnyEndEntry", [](Bytes& b) { putField(b, 20, 2 + 96, 2); }, 3},
    };
    for (const Case& c : cases) {
        PdsSpec pds = threeMembers();
        PdsImage image = buildPdsImage(pds);
        ASSERT_EQ(image.directoryBlocks.size(), 1u);
        c.edit(image.directoryBlocks[0]);
        OpenedFile f(buildPdsXmit(pds, image));
        const DataSetEntry* d = f.directory(1);
        ASSERT_NE(d, nullptr) << c.name << ": " << f.message;
        EXPECT_EQ(d->memberCount, c.members) << c.name;
        EXPECT_EQ(d->directory.size(), c.members) << c.name;
        // Stays 0 until a read has gone right through to the end marker, so this shows that the
        // directory was finished and not just its entries.
        EXPECT_NE(d->dataOffset, 0) << c.name;
    }
}

// With no members, neither the count nor the list tells whether the directory has been read. That
// has to be remembered separately, or an empty directory would be read afresh on every call.
TEST(Directory, EmptyDirectoryIsReadOnce) {
    PdsSpec pds = pdsSpec("USER1.EMPTY", RECFM_U, 0, 6144);
    OpenedFile f(buildPdsXmit(pds));
    ASSERT_EQ(f.message, "");
    const DataSetEntry* d = f.directory(1);
    ASSERT_NE(d, nullptr) << f.message;
    EXPECT_EQ(f.message, "");
    EXPECT_EQ(d->memberCount, 0u);
    EXPECT_TRUE(d->directory.empty());
    EXPECT_FALSE(d->loadLibrary);  // RECFM U, but nothing to decide on
    EXPECT_NE(d->dataOffset, 0);
    // Moves away from where the directory read left the file. If the second call read anything,
    // the position would no longer be 0.
    ASSERT_TRUE(f->seek(0, 0).ok());
    EXPECT_EQ(f.directory(1), d);
    EXPECT_EQ(f->position(), 0);
    EXPECT_EQ(f.message, "");
}

TEST(Directory, SecondCallDoesNotReadTheFileAgain) {
    OpenedFile f(buildPdsXmit(threeMembers()));
    const DataSetEntry* d = f.directory(1);
    ASSERT_NE(d, nullptr);
    // A failure of some other operation does not make the directory unavailable.
    std::uint8_t byte = 0;
    // Nothing can be read at the very end of the file, so this is a sure way to make an operation
    // fail.
    ASSERT_TRUE(f->readBytesAt(f->fileSize(), &byte, 1).failed());
    ASSERT_TRUE(f->seek(80, 0).ok());
    EXPECT_EQ(f.directory(1), d);
    EXPECT_EQ(f->position(), 80);
    EXPECT_EQ(XmitFileProbe::lookAhead(*f), 0);
    EXPECT_EQ(d->memberCount, 3u);
}

// Numbers below and above the range get a message that repeats the number. After close() a valid
// number is refused too, here for a directory that had not been read before.
TEST(Directory, RefusedRequests) {
    OpenedFile f(buildPdsXmit(threeMembers()));
    EXPECT_EQ(f.directory(0), nullptr);
    EXPECT_EQ(f.message, "Data set 0 was not transmitted");
    EXPECT_EQ(f.directory(2), nullptr);
    EXPECT_EQ(f.message, "Data set 2 was not transmitted");
    f->close();
    ASSERT_FALSE(f->isOpen());
    EXPECT_EQ(f.directory(1), nullptr);
    EXPECT_EQ(f.message, "File is not open");
}

// Three kinds without a readable directory: a sequential data set, a message, and a PDS that is
// encrypted. The last one opens without an error but is refused like the others.
TEST(Directory, NotAvailableForOtherDataSets) {
    XmitSpec x;
    x.dataSets.push_back(sequentialDataSet("USER1.SEQ", RECFM_F | RECFM_B, 80, 3120, {"A"}));
    x.dataSets.push_back(messageDataSet({"HELLO"}));
    PdsSpec encrypted = threeMembers();
    encrypted.encrypted = true;
    x.dataSets.push_back(pdsDataSet(encrypted));
    OpenedFile f(buildXmit(x));
    ASSERT_EQ(f.message, "");
    ASSERT_TRUE(f->dataSets()[2].encrypted);
    for (std::uint32_t n = 1; n <= 3; ++n) {
        f.message.clear();
        EXPECT_EQ(f.directory(n), nullptr) << n;
        EXPECT_EQ(f.message, "Directory information is not available") << n;
    }
    EXPECT_EQ(f->dataSets()[2].dataOffset, 0);
}

// The second of two data sets: its directory offset is its own.
TEST(Directory, SecondDataSetAfterAMessageDataSet) {
    XmitSpec x;
    x.dataSets.push_back(messageDataSet({"SENT WITH LOVE"}));
    x.dataSets.push_back(pdsDataSet(threeMembers()));
    OpenedFile f(buildXmit(x));
    ASSERT_EQ(f.message, "");
    const DataSetEntry* d = f.directory(2);
    ASSERT_NE(d, nullptr) << f.message;
    EXPECT_EQ(d->memberCount, 3u);
}

LoadModuleStats loadStats() {
    LoadModuleStats s;
    s.attributes1 = 0xC2;
    s.moduleSize = 0x100;
    return s;
}

PdsSpec loadLibrary() {
    PdsSpec pds = pdsSpec("USER1.LOAD", RECFM_U, 0, 6144);
    // Both members carry load module statistics, and the alias of the first sets hasAliases. The
    // cases that follow start from this library and change one thing each.
    pds.members = {loadModuleMember("PROGA", {Bytes(80, 0x20), Bytes{0x01, 0, 0, 0}, Bytes(256, 0x47)}, loadStats()),
                   loadModuleMember("PROGB", {Bytes(40, 0x20)}, loadStats())};
    pds.members[0].aliases = {{"ALIASA", 8}};
    return pds;
}

// A single entry that does not look like a load module is enough to clear loadLibrary for the
// whole data set. hasAliases is independent of that and stays true in cases where loadLibrary is
// false.
TEST(Directory, LoadLibraryNeedsRecfmUAndLoadModuleEntriesOnly) {
    struct Case {
        const char* name;
        std::function<void(PdsSpec&)> edit;
        bool loadLibrary;
        bool hasAliases;
    };
    const Case cases[] = {
        {"loadModules", [](PdsSpec&) {}, true, true},
        {"noAliases", [](PdsSpec& s) { s.members[0].aliases.clear(); }, true, false},
        {"notRecfmU", [](PdsSpec& s) { s.recfm = RECFM_V; s.lrecl = 300; }, false, true},
        {"memberWithIspfStatistics",
         [](PdsSpec& s) { s.members.push_back(textMember("TEXT", {"HELLO"}, IspfStats{})); }, false, true},
        {"entryOf12Bytes", [](PdsSpec& s) { s.members.push_back(textMember("TEXT", {"HELLO"})); }, false, true},
        {"entryOf32Bytes",
         [](PdsSpec& s) {
             s.members.push_back(textMember("TEXT", {"HELLO"}));
             // 12 + 20 = 32 bytes, too short for a load module entry, though with all bytes zero
             // nothing else speaks against it. The next case has 34 bytes and is accepted.
             s.members.back().userData = Bytes(20, 0);
         },
         false, true},
        {"entryOf34BytesByte19Is14",
         [](PdsSpec& s) {
             s.members.push_back(textMember("TEXT", {"HELLO"}));
             s.members.back().userData = Bytes(22, 0);
             // User data begins at byte 12 of the entry, so its index 7 is byte 19. A value of 14
             // still passes and 15 in the next case does not, which fixes the limit between them.
             s.members.back().userData->at(7) = 14;
         },
         true, true},
        {"byte19Is15",
         [](PdsSpec& s) {
             s.members.push_back(textMember("TEXT", {"HELLO"}));
             s.members.back().userData = Bytes(22, 0);
             s.members.back().userData->at(7) = 15;
         },
         false, true},
    };
    for (const Case& c : cases) {
        PdsSpec pds = loadLibrary();
        c.edit(pds);
        OpenedFile f(buildPdsXmit(pds));
        ASSERT_EQ(f.message, "") << c.name;
        const DataSetEntry* d = f.directory(1);
        ASSERT_NE(d, nullptr) << c.name << ": " << f.message;
        EXPECT_EQ(d->loadLibrary, c.loadLibrary) << c.name;
        EXPECT_EQ(d->hasAliases, c.hasAliases) << c.name;
    }
}

// ---- Damaged directories ----

// A hand-made 276-byte directory block.
Bytes handBlock(std::uint16_t inUse, const std::vector<Bytes>& entries) {
    Bytes b = concat({Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1, 0}, Bytes(8, 0xFF), be(inUse, 2)});
    for (const Bytes& e : entries) b.insert(b.end(), e.begin(), e.end());
    b.resize(276, 0);
    return b;
}

Bytes plainEntry(std::string_view name, std::uint8_t indicator = 0) {
    Bytes e = concat({entryName(name), Bytes{0, 0, 1, indicator}});
    // The low five bits of the indicator count halfwords of user data: 0 leaves 12 bytes, 0x1F
    // makes 12 + 2 * 31 = 74.
    e.resize(12 + 2u * (indicator & 0x1F), 0x40);
    return e;
}

struct DirectoryDamage {
    const char* name;
    // For changes that must shape the image itself, such as adding a spare block for edit to
    // damage or leaving out the members.
    std::function<void(PdsSpec&)> spec;  // before the image is made, may be empty
    std::function<void(PdsImage&)> edit;
    const char* message;
    friend void PrintTo(const DirectoryDamage& c, std::ostream* os) { *os << c.name; }
};

class DamagedDirectory : public ::testing::TestWithParam<DirectoryDamage> {};

TEST_P(DamagedDirectory, IsRefusedWithItsMessage) {
    PdsSpec pds = threeMembers();
    if (GetParam().spec) GetParam().spec(pds);
    PdsImage image = buildPdsImage(pds);
    GetParam().edit(image);
    OpenedFile f(buildPdsXmit(pds, image));
    // The open does not look at the directory, so it must succeed however bad the blocks are.
    ASSERT_EQ(f.message, "");
    const DataSetEntry& entry = f->dataSets()[0];
    EXPECT_EQ(f.directory(1), nullptr);
    EXPECT_EQ(f.message, GetParam().message);
    // A failed read leaves nothing behind, even when good entries came before the bad one: with
    // the length cut into GAMMA, ALPHA and BETA were whole, and still the count must be 0.
    EXPECT_EQ(entry.dataOffset, 0);
    EXPECT_EQ(entry.memberCount, 0u);
    EXPECT_TRUE(entry.directory.empty());
    // Not marked as read: the next call reads again and fails the same way.
    f.message.clear();
    EXPECT_EQ(f.directory(1), nullptr);
    EXPECT_EQ(f.message, GetParam().message);
}

// Lengths are tried just outside what is allowed. Without an end entry 13 is one short of 2 + 12,
// and 257 is one over the block; with an end entry 9 is one short of 2 + 8. A record that holds
// part of a block or a marker that is not exactly 12 zero bytes is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDirectory,
    ::testing::Values(
        DirectoryDamage{"countFieldKeyLength", {}, [](PdsImage& i) { i.directoryBlocks[0][9] = 7; }, INVALID_DIRECTORY},
        DirectoryDamage{"countFieldDataLength", {}, [](PdsImage& i) { i.directoryBlocks[0][11] = 1; },
                        INVALID_DIRECTORY},
        DirectoryDamage{"countFieldCylinder", {}, [](PdsImage& i) { i.directoryBlocks[0][4] = 1; }, INVALID_DIRECTORY},
        DirectoryDamage{"spareBlockCountField", [](PdsSpec& s) { s.spareDirectoryBlocks = 1; },
                        [](PdsImage& i) { i.directoryBlocks[1][8] = 2; }, INVALID_DIRECTORY},
        DirectoryDamage{"blockCutShort", {}, [](PdsImage& i) { i.directoryBlocks[0].resize(200); }, INVALID_DIRECTORY},
        DirectoryDamage{"thirteenBytesAtTheEnd", {}, [](PdsImage& i) { i.directoryEnd.push_back(0); },
                        INVALID_DIRECTORY},
        DirectoryDamage{"elevenBytesAtTheEnd", {}, [](PdsImage& i) { i.directoryEnd.resize(11); }, INVALID_DIRECTORY},
        DirectoryDamage{"endMarkerNotZero", {}, [](PdsImage& i) { i.directoryEnd[5] = 1; }, INVALID_DIRECTORY},
        DirectoryDamage{"endMarkerMissingBeforeMemberData", {}, [](PdsImage& i) { i.directoryEnd.clear(); },
                        INVALID_DIRECTORY},
        DirectoryDamage{"endMarkerMissingBeforeTrailer", [](PdsSpec& s) { s.members.clear(); },
                        [](PdsImage& i) { i.directoryEnd.clear(); },
                        "Invalid TSO TRANSMIT file (unexpected XMIT control record in IEBCOPY directory data)"},
        DirectoryDamage{"bytesInUse13WithoutEndEntry", {}, [](PdsImage& i) { putField(i.directoryBlocks[0], 20, 13, 2); },
                        INVALID_DIRECTORY},
        DirectoryDamage{"bytesInUse9WithEndEntry", {},
                        [](PdsImage& i) {
                            putField(i.directoryBlocks[0], 20, 9, 2);
                            i.directoryBlocks[0][22] = 0xFF;
                        },
                        INVALID_DIRECTORY},
        DirectoryDamage{"bytesInUse257WithoutEndEntry", {},
                        [](PdsImage& i) { putField(i.directoryBlocks[0], 20, 257, 2); }, INVALID_DIRECTORY},
        // ALPHA (42 bytes) at 2, BETA (42) at 44, GAMMA (12) at 86: cut into GAMMA.
        DirectoryDamage{"entryRunsPastBytesInUse", {},
                        [](PdsImage& i) { putField(i.directoryBlocks[0], 20, 86 + 11, 2); }, INVALID_DIRECTORY},
        DirectoryDamage{"ispfEntryRunsPastBytesInUse", {},
                        [](PdsImage& i) { putField(i.directoryBlocks[0], 20, 44 + 40, 2); }, INVALID_DIRECTORY},
        DirectoryDamage{"entryRunsPastTheBlock", {},
                        [](PdsImage& i) {
                            std::vector<Bytes> entries;
                            // Eighteen entries of 12 bytes fill the data area up to 2 + 216 = 218.
                            // That leaves 256 - 218 = 38 bytes, which is enough for the fixed part
                            // of the last entry but not for the 74 bytes its indicator claims.
                            for (int k = 0; k < 18; ++k) entries.push_back(plainEntry("A" + std::to_string(10 + k)));
                            entries.push_back(plainEntry("Z", 0x1F));  // 74 bytes from offset 218
                            entries.back().resize(38);
                            i.directoryBlocks[0] = handBlock(256, entries);
                        },
                        INVALID_DIRECTORY},
        DirectoryDamage{"fewerThan12BytesLeft", {},
                        [](PdsImage& i) { i.directoryBlocks[0] = handBlock(2 + 12 + 11, {plainEntry("A"), Bytes(11, 0xC1)}); },
                        INVALID_DIRECTORY},
        DirectoryDamage{"endEntryWith7BytesLeft", {},
                        [](PdsImage& i) { i.directoryBlocks[0] = handBlock(2 + 12 + 7, {plainEntry("A"), Bytes(7, 0xFF)}); },
                        INVALID_DIRECTORY}),
    [](const auto& info) { return std::string(info.param.name); });

// The flag is set after the records are made. The bytes of the record remain a good directory
// block, so it is the flag alone that leads to the refusal.
TEST(Directory, ControlRecordInsideTheDirectory) {
    PdsSpec pds = threeMembers();
    pds.endMarkerOwnRecord = true;
    DataSetSpec d = pdsDataSet(pds);
    d.data[2].control = true;  // the record of directory blocks
    OpenedFile f(withDataSet(d));
    ASSERT_EQ(f.message, "");
    EXPECT_EQ(f.directory(1), nullptr);
    EXPECT_EQ(f.message, "Invalid TSO TRANSMIT file (unexpected XMIT control record in IEBCOPY directory data)");
}

TEST(Directory, FileEndingInsideTheDirectory) {
    PdsSpec pds = threeMembers();
    // Without members the directory record is the last one of the data set, so back() below is
    // that record. Cutting it to 276 bytes keeps the block and drops the end marker.
    pds.members.clear();
    XmitSpec x;
    x.dataSets.push_back(pdsDataSet(pds));
    x.dataSets[0].data.back().data.resize(276);  // no end marker, and no trailer
    x.trailer = false;
    OpenedFile f(buildXmit(x, {255, 0x00, true}));
    ASSERT_EQ(f.message, "");
    EXPECT_EQ(f.directory(1), nullptr);
    // Only the presence of a reason is checked here, not its wording.
    EXPECT_NE(f.message, "");
    EXPECT_EQ(f->dataSets()[0].dataOffset, 0);
}

// Every single damaged byte of the unload header and the directory either opens and
// lists consistently or fails with one of the reader's messages; none may crash or read
// out of bounds (the sanitizer build catches that).
TEST(Directory, NoDamagedByteCrashes) {
    PdsSpec pds = threeMembers();
    pds.members.push_back(loadModuleMember("LOADMOD", {Bytes{0x20, 0, 0, 0}}, loadStats()));
    pds.members.back().aliases = {{"ALIAS"}};
    const PdsImage good = buildPdsImage(pds);
    // The only outcomes allowed; the empty text stands for success. The messages about a missing
    // control record 1 or 2 are not in the set, because changing bytes inside a record cannot
    // remove the record or set its control flag.
    const std::set<std::string> known = {
        "",
        INVALID_DIRECTORY,
        "Invalid TSO TRANSMIT file (unexpected XMIT control record in IEBCOPY directory data)",
        "Invalid TSO TRANSMIT file data (bad IEBCOPY R1 length)",
        "Invalid TSO TRANSMIT file data (bad IEBCOPY R1 ID)",
        "Invalid TSO TRANSMIT file data (bad IEBCOPY R1 device information)",
        "Invalid TSO TRANSMIT file data (bad IEBCOPY control record count)",
        "Invalid TSO TRANSMIT file data (bad IEBCOPY R2 length)",
        "Invalid TSO TRANSMIT file data (bad IEBCOPY R2 extents)",
        "Invalid TSO TRANSMIT file data (bad IEBCOPY R2 extent information)",
        "PDSE data sets are not supported",
        "Directory information is not available",
    };
    TempDir dir;
    const std::string path = dir.file("f.xmi");
    int opened = 0, listed = 0;
    // Opens one image and, if that works, reads its directory. An ASSERT that fails in here
    // returns from the lambda only, so the loops go on and report each bad image under its own
    // label.
    auto check = [&](const PdsImage& image, const std::string& what) {
        ASSERT_TRUE(writeFile(path, buildPdsXmit(pds, image)));
        Result<std::unique_ptr<XmitFile>> file = XmitFile::open(path);
        const std::string openMessage = file.failed() ? file.message() : "";
        ASSERT_TRUE(known.count(openMessage)) << what << ": " << openMessage;
        if (file.ok()) {
            ++opened;
            const Result<const DataSetEntry*> read = file.value()->directory(1);
            const std::string message = read.failed() ? read.message() : "";
            ASSERT_TRUE(known.count(message)) << what << ": " << message;
            if (read.ok()) {
                const DataSetEntry* d = read.value();
                ++listed;
                ASSERT_EQ(d->directory.size(), d->memberCount) << what;
                for (const MemberEntry& m : d->directory) {
                    ASSERT_GE(m.length, 12u) << what;
                    // Together with the size check above, this lets a caller lay the members out
                    // in slots of this size without an entry spilling over.
                    ASSERT_LE(m.length, d->directorySlotSize) << what;
                    ASSERT_EQ(m.length, 12 + m.userDataLength()) << what;
                }
            }
        }
    };
    // Tried at each position in turn: the low and high ends, single bits at both ends of the byte,
    // and 0x0F between them.
    const std::uint8_t values[] = {0x00, 0x01, 0x0F, 0x80, 0xFF};
    for (std::size_t i = 0; i < good.copyr1.size(); ++i)
        for (std::uint8_t v : values) {
            PdsImage image = good;
            image.copyr1[i] = v;
            check(image, "copyr1[" + std::to_string(i) + "]");
        }
    // Covers the extent count and the start of the extents, not all 276 bytes of R2.
    for (std::size_t i = 0; i < 64; ++i)
        for (std::uint8_t v : values) {
            PdsImage image = good;
            image.copyr2[i] = v;
            check(image, "copyr2[" + std::to_string(i) + "]");
        }
    for (std::size_t b = 0; b < good.directoryBlocks.size(); ++b)
        for (std::size_t i = 0; i < 276; ++i)
            for (std::uint8_t v : values) {
                PdsImage image = good;
                image.directoryBlocks[b][i] = v;
                check(image, "block " + std::to_string(b) + "[" + std::to_string(i) + "]");
            }
    // Every length short of a whole block, from 0, where the end marker stands alone, up to 275.
    for (std::size_t n = 0; n < good.directoryBlocks[0].size(); ++n) {
        PdsImage image = good;
        image.directoryBlocks[0].resize(n);
        check(image, "block cut to " + std::to_string(n));
    }
    // Guards against a test that proves nothing: if each image were refused at the open, or each
    // directory refused, the checks on the entries would never run.
    EXPECT_GT(opened, 0);
    EXPECT_GT(listed, 0);
}

}  // namespace
}  // namespace opl
