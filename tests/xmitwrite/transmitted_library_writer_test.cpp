#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>

#include "program_runner.h"
#include "xmit/pds_directory.h"
#include "xmit/xmit_file.h"
#include "pds_builder.h"
#include "xmitwrite/transmitted_library_writer.h"
#include "xmitwrite/unload_writer.h"

namespace opl {
namespace {

using fixture::Bytes;

std::uint32_t be(const Bytes& b, std::size_t offset, int width) {
    return fixture::getField(b, offset, width);
}

// A file that cannot be opened gives an empty result, not an error, so a missing file shows up
// only when the contents are compared.
Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lays out a directory entry: name in bytes 0 to 7, TTR in 8 to 10, flag and length in 11, user
// data from 12. The TTR is not set here, since it is known only once the writer has placed the
// blocks. Byte 11 counts user data in halfwords, so userData must have an even size: 8 bytes give
// 0x04, or 0x84 for an alias, and an entry length of 20.
MemberEntry entryNamed(const std::string& name, const Bytes& userData, bool alias = false) {
    MemberEntry e;
    const Bytes n = fixture::ebcdicPadded(name, 8);
    std::copy(n.begin(), n.end(), e.bytes.begin());
    e.bytes[11] = static_cast<std::uint8_t>((alias ? 0x80 : 0) | (userData.size() / 2));
    std::copy(userData.begin(), userData.end(), e.bytes.begin() + 12);
    e.length = static_cast<std::uint32_t>(12 + userData.size());
    return e;
}

// `count` blocks of the given sizes (cycled), each filled with a pattern of the member.
LibraryMember member(const std::string& name, std::size_t count, std::vector<std::size_t> sizes,
                     std::vector<std::string> aliases = {}) {
    LibraryMember m;
    m.entry = entryNamed(name, Bytes(8, 0x11));
    for (const std::string& a : aliases) m.aliases.push_back(entryNamed(a, Bytes(8, 0x22), true));
    for (std::size_t i = 0; i < count; ++i) {
        // With sizes {6144, 200, 5000, 8}, block 4 is 6144 bytes again. A count of 0 never gets
        // here, so the member has no blocks at all.
        Bytes block(sizes[i % sizes.size()]);
        // The value moves with both block and byte number, so a shifted or swapped block compares
        // unequal: in BIG, byte 2 of block 1 is 66 + 1 + 2 = 69.
        for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<std::uint8_t>(name[0] + i + k);
        m.blocks.push_back(std::move(block));
    }
    // Offset 12 is the first user-data byte of the 20-byte entry, so the 3-byte TTR takes bytes 12
    // to 14. Members of one block or none get no such field.
    if (count > 1) m.ttrFields.push_back({count - 1, 12});  // a user-data field naming the last block
    return m;
}

// The file read with a decoder of the test's own, checking the card, segment and unload
// rules on the way.
struct ReadBack {
    std::vector<std::pair<bool, Bytes>> records;  // control flag, data
    std::size_t padding = 0;
    // member data: per member (in data order) its blocks, their TTRs and the end of file's TTR
    struct Member {
        std::vector<Bytes> blocks;
        // One longer than blocks, because the end of file has a TTR too. That makes front() valid
        // even for a member without blocks.
        std::vector<std::uint32_t> ttrs;
    };
    std::vector<Member> members;
    // Number of directory blocks allocated, as the first INMR02 states it. It can be more than the
    // directory record really holds.
    std::uint32_t inmdir = 0;
};

// Returns through `out` because the ASSERT macros need a void function. A failed one leaves only
// this function, so the caller has to test HasFatalFailure() before it uses the result.
void readBack(const Bytes& file, std::uint32_t blksize, ReadBack& out) {
    ASSERT_EQ(file.size() % 80, 0u);
    std::size_t i = 0;
    Bytes current;
    bool inRecord = false, control = false;
    while (i < file.size()) {
        const std::size_t length = file[i];
        // The length counts its own two header bytes, so 3 is a segment with one byte of data.
        ASSERT_GE(length, 3u);
        ASSERT_LE(i + length, file.size());
        const std::uint8_t flags = file[i + 1];
        ASSERT_EQ(flags & 0x1F, 0);
        // The first-segment flag must be set exactly when no record is open: missing at a start
        // and repeated in the middle are both errors.
        ASSERT_EQ((flags & 0x80) != 0, !inRecord) << "every record starts a new segment";
        // Only the first segment decides whether the record is a control record; later segments
        // leave the flag alone.
        if (!inRecord) control = (flags & 0x20) != 0;
        current.insert(current.end(), file.begin() + static_cast<std::ptrdiff_t>(i + 2),
                       file.begin() + static_cast<std::ptrdiff_t>(i + length));
        inRecord = true;
        i += length;
        if (flags & 0x40) {
            if (control) {
                // 0xE0 is first (0x80), last (0x40) and control (0x20) together, so a control
                // record split over segments fails here.
                EXPECT_EQ(flags, 0xE0) << "a control record is one segment";
            }
            out.records.emplace_back(control, current);
            current.clear();
            inRecord = false;
            // Reading has to stop at INMR06: the padding behind it is 0x40, which would otherwise
            // be taken for the length of a 64-byte segment.
            if (control && Bytes(out.records.back().second.begin(), out.records.back().second.begin() + 6) ==
                               fixture::ebcdic("INMR06"))
                break;
        } else {
            // A full segment carries 253 bytes of data, so a record of 300 bytes must be cut into
            // 253 and 47, not into two halves.
            ASSERT_EQ(length, 255u) << "only a record's last segment is short";
        }
    }
    out.padding = file.size() - i;
    // Less than one card of padding: the file ends on the first card boundary at or after INMR06.
    ASSERT_LT(out.padding, 80u);
    for (std::size_t k = i; k < file.size(); ++k) ASSERT_EQ(file[k], 0x40);

    // INMR01, INMR02 x 2, INMR03, COPYR1, COPYR2, directory, members..., INMR06
    ASSERT_GE(out.records.size(), 8u);
    const Bytes& copyr1 = out.records[4].second;
    const Bytes& copyr2 = out.records[5].second;
    ASSERT_EQ(copyr1.size(), 52u);
    ASSERT_EQ(copyr2.size(), 276u);
    const std::uint32_t tpc = be(copyr1, 26, 2);
    // Cylinder and head become one running track number. With 15 tracks per cylinder, cylinder 1
    // head 2 is track 17. The last track below is inclusive, hence the + 1 in the check of the
    // track count.
    const std::uint32_t firstTrack = be(copyr2, 22, 2) * tpc + be(copyr2, 24, 2);
    const std::uint32_t lastTrack = be(copyr2, 26, 2) * tpc + be(copyr2, 28, 2);
    EXPECT_EQ(be(copyr2, 30, 2), lastTrack - firstTrack + 1);
    const Bytes& directory = out.records[6].second;
    // Each directory block takes 276 bytes: a 12-byte header, an 8-byte key and 256 bytes of data.
    // The 12 bytes left over are the all-zero end of file.
    ASSERT_EQ(directory.size() % 276, 12u);
    EXPECT_EQ(Bytes(directory.end() - 12, directory.end()), Bytes(12, 0));
    // INMDIR from the first INMR02: the key X'000C' with its 3-byte value.
    const Bytes& inmr02 = out.records[1].second;
    // Text units start behind the 6-byte record name and a 4-byte number. Each has a 2-byte key, a
    // 2-byte count and that many values, each led by its own 2-byte length. INMDIR with one 3-byte
    // value therefore moves k on by 4 + 2 + 3 = 9.
    for (std::size_t k = 10; k + 4 <= inmr02.size();) {
        const std::uint32_t key = be(inmr02, k, 2), n = be(inmr02, k + 2, 2);
        std::size_t v = k + 4;
        if (key == 0x000C) out.inmdir = be(inmr02, v + 2, 3);
        for (std::uint32_t j = 0; j < n; ++j) v += 2 + be(inmr02, v, 2);
        k = v;
    }
    ASSERT_GT(out.inmdir, 0u);

    // Member data: units back to back, a member starting a new record; the tracks hold what
    // a 3390 holds and record numbers count up from 1 (track 0: behind the directory).
    std::map<std::uint32_t, std::uint32_t> cellsOnTrack{{0, out.inmdir * recordCells(8, 256) + recordCells(0, 0)}};
    // The directory blocks and their end of file already use records 1 to inmdir + 1 of track 0.
    // With 3 directory blocks, the first member unit has to be record 5.
    std::map<std::uint32_t, std::uint32_t> lastRecordOnTrack{{0, out.inmdir + 1}};
    // Kept outside the loop over records because a member may run on through several logical
    // records; only its end of file closes it.
    bool memberOpen = false;
    // Starts behind the directory and leaves out the last record, INMR06. The bound also makes
    // records[r + 1] valid in the greedy check at the end of the loop body.
    for (std::size_t r = 7; r + 1 < out.records.size(); ++r) {
        const Bytes& rec = out.records[r].second;
        ASSERT_FALSE(out.records[r].first);
        // The limit is one block of the largest size together with its 12-byte header.
        ASSERT_LE(rec.size(), blksize + 12u);
        std::size_t k = 0;
        bool first = true;
        while (k < rec.size()) {
            ASSERT_LE(k + 12, rec.size());
            const std::uint32_t dl = be(rec, k + 10, 2);
            EXPECT_EQ(be(rec, k, 4), 0u);
            EXPECT_EQ(rec[k + 9], 0);
            const std::uint32_t absolute = be(rec, k + 4, 2) * tpc + be(rec, k + 6, 2);
            ASSERT_GE(absolute, firstTrack);
            ASSERT_LE(absolute, lastTrack);
            // TTRs count tracks from the start of the data set, so the extent's first track is
            // taken off.
            const std::uint32_t track = absolute - firstTrack, record = rec[k + 8];
            // A track not seen before is created with 0 by the map, so its first record must be 1.
            EXPECT_EQ(record, lastRecordOnTrack[track] + 1) << "record numbers run on within a track";
            lastRecordOnTrack[track] = record;
            // The end of file is counted as well: it has no data but still takes room on the
            // track.
            cellsOnTrack[track] += recordCells(0, dl);
            EXPECT_LE(cellsOnTrack[track], TRACK_CELLS);
            if (!memberOpen) {
                EXPECT_TRUE(first) << "a member starts a new logical record";
                out.members.emplace_back();
            }
            memberOpen = true;
            // A TTR is two bytes of track and one of record: track 2, record 5 is 0x000205.
            out.members.back().ttrs.push_back((track << 8) | record);
            // A unit without data is the end of file. This is why a member cannot hold an empty
            // block: it would end the member early.
            if (dl == 0) {
                memberOpen = false;
                EXPECT_EQ(k + 12, rec.size()) << "nothing after the end of file";
            } else {
                out.members.back().blocks.emplace_back(rec.begin() + static_cast<std::ptrdiff_t>(k + 12),
                                                       rec.begin() + static_cast<std::ptrdiff_t>(k + 12 + dl));
            }
            k += 12 + dl;
            first = false;
        }
        // Greedy: the next record's first unit would not have fitted here.
        if (memberOpen) {
            // An open member means the next record carries on with it, so its bytes 10 and 11 are
            // a data length. For BIG, the blocks of 200, 5000 and 8 bytes share a record of 5244
            // bytes; the next block needs 6156 more and the limit is 6156, so it opens a new
            // record.
            const Bytes& next = out.records[r + 1].second;
            ASSERT_GE(next.size(), 12u);
            EXPECT_GT(rec.size() + 12 + be(next, 10, 2), blksize + 12u);
        }
    }
    EXPECT_FALSE(memberOpen);
}

struct LibraryCase {
    const char* what;
    std::uint32_t blksize;
    std::vector<LibraryMember> members;
};

// The cases aim at different limits: a member without blocks, which is only an end of file, a
// directory too large for one block, and blocks of 32760 bytes, two of which do not fit on one
// track.
std::vector<LibraryCase> libraryCases() {
    std::vector<LibraryCase> cases;
    cases.push_back({"one small member", 6144, {member("ONE", 1, {100})}});
    cases.push_back({"blocks across tracks and aliases", 6144,
                     {member("BIG", 40, {6144, 200, 5000, 8}, {"BIGA", "ABIG"}), member("SMALL", 30, {16, 300}),
                      member("EMPTY", 0, {1})}});
    std::vector<LibraryMember> many;
    // 37 and 60 have no common factor, so each name from M1000 to M1059 comes up once but out of
    // order (1000, 1037, 1014, ...), and the writer has to sort the directory.
    for (int i = 0; i < 60; ++i) many.push_back(member("M" + std::to_string(1000 + (i * 37) % 60), 2, {80, 3120}));
    cases.push_back({"a directory of several blocks", 3120, many});
    cases.push_back({"blocks of the largest size", 32760, {member("HUGE", 7, {32760, 1}), member("NEXT", 3, {32760})}});
    return cases;
}

TEST(TransmittedLibraryWriter, EngineAndDecoderReadWhatWasWritten) {
    for (const LibraryCase& c : libraryCases()) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        LibraryDescription d = loadLibraryDescription("USER1.TEST.LOADLIB", c.blksize);
        d.fromNode = "NODEA";
        d.fromUser = "USERA";
        d.timeStamp = "20261218173059";
        const std::string path = dir.file("lib.xmi");
        const Status s = writeTransmittedLibrary(path, d, c.members);
        ASSERT_TRUE(s.ok()) << s.message();
        ReadBack back;
        readBack(readBytes(path), c.blksize, back);
        if (HasFatalFailure()) return;
        ASSERT_EQ(back.members.size(), c.members.size());

        auto opened = XmitFile::open(path);
        ASSERT_TRUE(opened.ok()) << opened.message();
        auto file = std::move(opened).value();
        EXPECT_EQ(file->fromNode(), "NODEA");
        EXPECT_EQ(file->fromUser(), "USERA");
        EXPECT_EQ(file->timeStamp(), "20261218173059");
        ASSERT_EQ(file->dataSetCount(), 1u);
        const Result<const DataSetEntry*> dsRead = file->directory(1);
        ASSERT_TRUE(dsRead.ok()) << dsRead.message();
        const DataSetEntry* ds = dsRead.value();
        EXPECT_EQ(ds->type, TYPE_PDS);
        EXPECT_EQ(ds->dsn, "USER1.TEST.LOADLIB");
        EXPECT_EQ(ds->recfm, "U");
        EXPECT_EQ(ds->lrecl, 256);
        EXPECT_EQ(ds->blksize, static_cast<std::int32_t>(c.blksize));
        EXPECT_EQ(ds->tracksPerCylinder, TRACKS_PER_CYLINDER);

        // Every name once, in EBCDIC order, with the TTR of its member's first unit and the
        // user-data TTR of the block it names.
        std::size_t names = 0;
        for (const LibraryMember& m : c.members) names += 1 + m.aliases.size();
        ASSERT_EQ(ds->memberCount, names);
        for (std::size_t k = 1; k < ds->directory.size(); ++k)
            EXPECT_LT(std::memcmp(ds->directory[k - 1].bytes.data(), ds->directory[k].bytes.data(), 8), 0);
        for (std::size_t mi = 0; mi < c.members.size(); ++mi) {
            const LibraryMember& m = c.members[mi];
            const ReadBack::Member& data = back.members[mi];
            EXPECT_EQ(data.blocks, m.blocks);
            std::vector<const MemberEntry*> expected{&m.entry};
            for (const MemberEntry& a : m.aliases) expected.push_back(&a);
            for (const MemberEntry* want : expected) {
                const MemberEntry* got = nullptr;
                for (const MemberEntry& e : ds->directory)
                    if (std::memcmp(e.bytes.data(), want->bytes.data(), 8) == 0) got = &e;
                ASSERT_NE(got, nullptr);
                EXPECT_EQ(be(Bytes(got->bytes.begin(), got->bytes.end()), 8, 3), data.ttrs.front());
                EXPECT_EQ(got->bytes[11], want->bytes[11]);
                for (const BlockTtrField& f : m.ttrFields)
                    EXPECT_EQ(be(Bytes(got->bytes.begin(), got->bytes.end()), f.offset, 3), data.ttrs.at(f.block));
            }
        }
        // The first member sits behind the directory's allocated blocks and its end of file.
        EXPECT_EQ(back.members.front().ttrs.front(), back.inmdir + 2);
        EXPECT_GE(back.inmdir, (back.records[6].second.size() - 12) / 276);
        file.reset();
    }
}

std::vector<std::string> folderEntries(const std::string& dir) {
    return fixture::listDirectory(dir);
}

TEST(TransmittedLibraryWriter, RefusedDescriptionsLeaveTheTargetAsItWas) {
    struct Case {
        const char* what;
        void (*damage)(LibraryDescription&, std::vector<LibraryMember>&);
        const char* message;
    };
    // Each case spoils one thing in a description that is otherwise valid, with the default block
    // size of 6144. The TTR field case names an existing block, but bytes 18 to 20 run past the
    // 20-byte entry.
    const Case cases[] = {
        {"block too long", [](LibraryDescription&, std::vector<LibraryMember>& m) { m[0].blocks[0].resize(6145); },
         "A block of member AAA is 6145 bytes, not 1 to 6144"},
        {"empty block", [](LibraryDescription&, std::vector<LibraryMember>& m) { m[0].blocks[0].clear(); },
         "A block of member AAA is 0 bytes, not 1 to 6144"},
        {"name twice", [](LibraryDescription&, std::vector<LibraryMember>& m) { m[1].aliases.push_back(m[0].entry); },
         "Member name AAA is used twice"},
        {"no name", [](LibraryDescription&, std::vector<LibraryMember>& m) { m[1].entry = entryNamed("", {}); },
         "A member has no name"},
        {"TTR field outside", [](LibraryDescription&, std::vector<LibraryMember>& m) { m[0].ttrFields = {{0, 18}}; },
         "A TTR field of member AAA lies outside its entry or blocks"},
        {"no data set name", [](LibraryDescription& d, std::vector<LibraryMember>&) { d.dsn.clear(); },
         "Data set name \"\" is not 1 to 44 characters"},
        {"block size", [](LibraryDescription& d, std::vector<LibraryMember>&) { d.blksize = 32761; },
         "Block size 32761 is not 1 to 32760"},
        {"time stamp", [](LibraryDescription& d, std::vector<LibraryMember>&) { d.timeStamp = "2026"; },
         "Time stamp \"2026\" is not yyyymmddhhmmss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        const std::string path = dir.file("lib.xmi");
        // An older file stands in the target's place, so that a refusal that had already touched
        // it would show.
        ASSERT_TRUE(fixture::writeFile(path, Bytes(80, 0x33)));
        LibraryDescription d = loadLibraryDescription("USER1.LOADLIB");
        std::vector<LibraryMember> members{member("AAA", 2, {100}), member("BBB", 1, {50})};
        c.damage(d, members);
        const Status s = writeTransmittedLibrary(path, d, members);
        ASSERT_TRUE(s.failed());
        EXPECT_EQ(s.severity(), RC_REFUSED);
        EXPECT_EQ(s.message(), c.message);
        EXPECT_EQ(readBytes(path), Bytes(80, 0x33));
        // The listing also proves that no temporary file stays behind.
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"lib.xmi"});
    }
}

// The member's blocks handed over by a source instead of held; `change` alters what the
// second pass (the writing) gets.
LibraryMember fromSource(LibraryMember m, int& calls, Bytes (*change)(Bytes, int pass) = nullptr) {
    std::vector<Bytes> blocks = std::move(m.blocks);
    // With no blocks held, the writer can get the data only from the source.
    m.blocks.clear();
    // The blocks are captured by copy, so each pass can replay them from the start. `calls` is
    // captured by reference and must outlive the member.
    m.source = [blocks, &calls, change](RecordSink& sink) -> Status {
        const int pass = ++calls;
        for (const Bytes& b : blocks) {
            const Bytes given = change ? change(b, pass) : b;
            // A refusal by the sink ends the pass at once and is handed back to the writer as the
            // source's own status.
            if (Status s = sink.writeRecord(ByteView(given.data(), given.size())); s.failed()) return s;
        }
        return Status::success();
    };
    return m;
}

TEST(TransmittedLibraryWriter, MembersFromASourceAreWrittenAsIfHeld) {
    for (const LibraryCase& c : libraryCases()) {
        SCOPED_TRACE(c.what);
        fixture::TempDir dir;
        LibraryDescription d = loadLibraryDescription("USER1.TEST.LOADLIB", c.blksize);
        // Both writes use this one description with its time stamp set, so the files can differ
        // only through the way the blocks are handed over.
        d.timeStamp = "20261218173059";
        ASSERT_TRUE(writeTransmittedLibrary(dir.file("held.xmi"), d, c.members).ok());
        // Sized in full before the loop, because each source keeps a reference to its element and
        // growing the vector would leave those dangling.
        std::vector<int> calls(c.members.size(), 0);
        std::vector<LibraryMember> streamed;
        for (std::size_t i = 0; i < c.members.size(); ++i) streamed.push_back(fromSource(c.members[i], calls[i]));
        const Status s = writeTransmittedLibrary(dir.file("streamed.xmi"), d, streamed);
        ASSERT_TRUE(s.ok()) << s.message();
        EXPECT_EQ(readBytes(dir.file("streamed.xmi")), readBytes(dir.file("held.xmi")));
        for (int n : calls) EXPECT_EQ(n, 2);  // placed, then written
    }

    // What a source does wrong is refused as for held blocks, and the target stays.
    struct Failing {
        const char* what;
        Bytes (*change)(Bytes, int pass);
        const char* message;
    };
    // The first case already fails while the blocks are being placed. The second places blocks of
    // 100 bytes and then delivers 99, which no longer match the lengths the tracks were worked out
    // from.
    const Failing failing[] = {
        {"block too long", [](Bytes b, int) { b.resize(6145); return b; }, "A block of member AAA is 6145 bytes, not 1 to 6144"},
        {"other blocks when written", [](Bytes b, int pass) { b.resize(pass == 1 ? 100 : 99); return b; },
         "Member AAA gave other blocks the second time"},
    };
    for (const Failing& f : failing) {
        SCOPED_TRACE(f.what);
        fixture::TempDir dir;
        const std::string path = dir.file("lib.xmi");
        ASSERT_TRUE(fixture::writeFile(path, Bytes(80, 0x33)));
        int calls = 0;
        const std::vector<LibraryMember> members{fromSource(member("AAA", 2, {100}), calls, f.change)};
        const Status s = writeTransmittedLibrary(path, loadLibraryDescription("USER1.LOADLIB"), members);
        ASSERT_TRUE(s.failed());
        EXPECT_EQ(s.message(), f.message);
        EXPECT_EQ(readBytes(path), Bytes(80, 0x33));
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"lib.xmi"});
    }
}

TEST(TransmittedLibraryWriter, TargetIsReplacedWholeNeverWrittenThrough) {
    fixture::TempDir dir;
    const std::vector<LibraryMember> members{member("AAA", 2, {100})};
    const LibraryDescription d = loadLibraryDescription("USER1.LOADLIB");

    // A symbolic link in the target's place is replaced; the file it points to stays.
    const std::string victim = dir.file("victim");
    ASSERT_TRUE(fixture::writeFile(victim, Bytes(5, 0x01)));
    const std::string link = dir.file("lib.xmi");
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_TRUE(writeTransmittedLibrary(link, d, members).ok());
    struct stat st{};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readBytes(victim), Bytes(5, 0x01));
    auto opened = XmitFile::open(link);
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto file = std::move(opened).value();
    file.reset();
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"lib.xmi", "victim"}));

    // A folder that does not exist: the system's reason, and nothing made.
    const Status missing = writeTransmittedLibrary(dir.file("no/such/lib.xmi"), d, members);
    ASSERT_TRUE(missing.failed());
    EXPECT_NE(missing.message().find("CREAT error: No such file or directory"), std::string::npos) << missing.message();

    // A target that is a folder: refused before anything is written.
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_TRUE(fixture::writeFile(dir.file("folder/x"), Bytes(1, 0)));
    const Status folder = writeTransmittedLibrary(dir.file("folder"), d, members);
    ASSERT_TRUE(folder.failed());
    EXPECT_NE(folder.message().find("CREAT error: Is a directory"), std::string::npos) << folder.message();
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"folder", "lib.xmi", "victim"}));
}

TEST(TransmittedLibraryWriter, TrackCellsOfA3390) {
    // The known capacities: one block of 56664 bytes, two of 27998, three of 18452, eight of
    // 6144 and 45 directory blocks fill a track; one block more does not, nor one byte more
    // of the largest sizes.
    struct Case {
        std::uint32_t key, data, perTrack;
        bool largest;  // the largest block that fits perTrack times
    };
    for (const Case c : {Case{0, 56664, 1, true}, Case{0, 27998, 2, true}, Case{0, 18452, 3, true},
                         Case{8, 256, 45, false}, Case{0, 6144, 8, false}}) {
        SCOPED_TRACE(c.data);
        EXPECT_LE(c.perTrack * recordCells(c.key, c.data), TRACK_CELLS);
        // Together with the check above this pins the capacity from both sides: 45 directory
        // blocks fit on a track and 46 do not.
        EXPECT_GT((c.perTrack + 1) * recordCells(c.key, c.data), TRACK_CELLS);
        if (c.largest) {
            // Only for sizes at the very limit: two blocks of 27998 bytes fit, two of 27999 do
            // not. These cases have no key, hence the 0.
            EXPECT_GT(c.perTrack * recordCells(0, c.data + 1), TRACK_CELLS);
        }
    }
}

}  // namespace
}  // namespace opl
