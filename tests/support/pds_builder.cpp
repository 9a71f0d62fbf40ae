/*
 * Lays out a partitioned data set as IEBCOPY unloads it and wraps it as a transmitted file.
 * buildPdsImage turns records into blocks, gives each block a disk address, and builds the header
 * records, the directory and the member records; pdsDataSet puts these in order into one data set,
 * and buildPdsXmit makes the file. The image is a separate step, so a caller can change bytes in
 * it before it is wrapped, with findEntry, getField and putField to find and change them. A
 * description that cannot be laid out stops the process.
 */
#include "pds_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace opl::fixture {

namespace {

// The description cannot be laid out; the test itself is wrong.
[[noreturn]] void misuse(const std::string& what) {
    std::fprintf(stderr, "pds_builder: %s\n", what.c_str());
    std::abort();
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

char formatLetter(std::uint8_t recfm) {
    switch (recfm & 0xC0) {
        case 0x80: return 'F';
        case 0x40: return 'V';
        default: return 'U';
    }
}

Bytes bdwBlock(Bytes body) {
    Bytes block = concat({be(static_cast<std::uint32_t>(body.size() + 4), 2), Bytes{0, 0}});
    append(block, body);
    return block;
}

// Records to blocks by the data set's record format.
std::vector<Bytes> blockRecords(const PdsSpec& spec, const PdsMember& member) {
    std::vector<Bytes> blocks;
    const bool blocked = (spec.recfm & RECFM_B) != 0;
    const bool spanned = (spec.recfm & RECFM_S) != 0;
    const std::size_t blksize = spec.blksize > 0 ? static_cast<std::size_t>(spec.blksize) : 0;
    const std::string where = " in member " + member.name;
    switch (formatLetter(spec.recfm)) {
        case 'F': {
            if (spec.lrecl <= 0) misuse("RECFM F needs an LRECL" + where);
            const std::size_t lrecl = static_cast<std::size_t>(spec.lrecl);
            // Blocked records of 80 with a BLKSIZE of 3120 go 39 to a block; without blocking, or
            // with a BLKSIZE below LRECL, each is a block of its own. Only the last block of a
            // member may hold fewer.
            const std::size_t perBlock = blocked && blksize >= lrecl ? blksize / lrecl : 1;
            for (std::size_t i = 0; i < member.records.size(); i += perBlock) {
                Bytes block;
                for (std::size_t k = i; k < member.records.size() && k < i + perBlock; ++k) {
                    Bytes r = member.records[k];
                    if (r.size() > lrecl) misuse("record longer than LRECL" + where);
                    r.resize(lrecl, 0x40);
                    append(block, r);
                }
                blocks.push_back(block);
            }
            break;
        }
        case 'V': {
            // Nine bytes are a block descriptor, a segment descriptor and one byte of data, the
            // least with which the splitting below moves forward.
            if (blksize < 9) misuse("RECFM V needs a BLKSIZE of at least 9" + where);
            Bytes body;
            auto flush = [&] {
                if (!body.empty()) blocks.push_back(bdwBlock(body));
                body.clear();
            };
            auto addSegment = [&](const Bytes& r, std::size_t from, std::size_t n, std::uint8_t code) {
                append(body, concat({be(static_cast<std::uint32_t>(n + 4), 2), Bytes{code, 0}}));
                body.insert(body.end(), r.begin() + static_cast<std::ptrdiff_t>(from),
                            r.begin() + static_cast<std::ptrdiff_t>(from + n));
            };
            for (const Bytes& r : member.records) {
                // LRECL of a variable format counts the 4-byte descriptor, so 80 allows 76 bytes
                // of data. An LRECL of 0 or less turns the check off.
                if (spec.lrecl > 0 && r.size() + 4 > static_cast<std::size_t>(spec.lrecl))
                    misuse("record longer than LRECL allows" + where);
                if (!spanned) {
                    if (r.size() + 8 > blksize) misuse("record does not fit a block" + where);
                    if (!body.empty() && (!blocked || body.size() + 4 + r.size() + 4 > blksize)) flush();
                    addSegment(r, 0, r.size(), 0);
                    continue;
                }
                std::size_t at = 0;
                bool first = true;
                for (;;) {
                    if (!body.empty() && !blocked) flush();
                    // A segment needs 4 bytes of descriptor and at least one of data. With less
                    // room left the block is closed, which also keeps room - 4 below from being
                    // zero or wrapping round.
                    if (!body.empty() && blksize - 4 - body.size() < 5) flush();
                    const std::size_t room = blksize - 4 - body.size();
                    // With a BLKSIZE of 100 an empty block has room for 96 bytes, so a record of
                    // 200 goes out as 92 (code 1), 92 (code 3) and 16 (code 2). One that fits
                    // whole gets code 0.
                    const std::size_t rest = r.size() - at;
                    if (rest + 4 <= room) {
                        addSegment(r, at, rest, first ? 0 : 2);  // whole, or the last segment
                        break;
                    }
                    addSegment(r, at, room - 4, first ? 1 : 3);  // the first, or one in the middle
                    at += room - 4;
                    first = false;
                    flush();
                }
            }
            flush();
            break;
        }
        default:
            for (const Bytes& r : member.records) {
                // A block of length 0 would read as the unit that ends a member.
                if (r.empty()) misuse("RECFM U record of length 0" + where);
                if (blksize != 0 && r.size() > blksize) misuse("record longer than BLKSIZE" + where);
                blocks.push_back(r);
            }
            break;
    }
    for (const Bytes& b : blocks)
        if (b.size() > 0xFFFF) misuse("block longer than 65535 bytes" + where);
    return blocks;
}

bool isControlRecordBlock(const Bytes& b) {
    return !b.empty() && (b[0] == 0x01 || b[0] == 0x03 || b[0] == 0x0D || b[0] == 0x0F);
}

// User data of a load module entry, laid out as the linkage editor does.
Bytes loadModuleUserData(const LoadModuleStats& s, const std::vector<Bytes>& blocks,
                         const std::vector<std::uint32_t>& ttrs, const PdsAlias* alias, const std::string& mainName) {
    std::size_t textBlock = blocks.size();
    // A firstTextBlock of 0 or more overrides the search, so a test can point the entry at a block
    // of its choice; otherwise it is the block behind the first control record.
    if (s.firstTextBlock >= 0) {
        textBlock = static_cast<std::size_t>(s.firstTextBlock);
    } else {
        for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
            if (isControlRecordBlock(blocks[i])) {
                textBlock = i + 1;
                break;
            }
    }
    std::uint32_t textSize = 0;
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
        if (isControlRecordBlock(blocks[i])) textSize += static_cast<std::uint32_t>(blocks[i + 1].size());
    const std::uint32_t size = s.moduleSize >= 0 ? static_cast<std::uint32_t>(s.moduleSize) : textSize;
    const std::uint32_t textTtr = textBlock < ttrs.size() ? ttrs[textBlock] : 0;
    const std::uint32_t firstTextLength = textBlock < blocks.size() ? static_cast<std::uint32_t>(blocks[textBlock].size()) : 0;
    // The three bits are cleared first and set again from the fields below, so the SSI and
    // authorization flags agree with what is appended, whatever flags1 the caller passed.
    std::uint8_t flags1 = s.flags1 & static_cast<std::uint8_t>(~0x1C);
    if (s.ssi) flags1 |= 0x10;
    if (s.authorizationCode) flags1 |= 0x08;
    if (s.programObject) flags1 |= 0x04;
    const std::uint8_t flags2 = static_cast<std::uint8_t>((s.amode & 0x03) | (s.rmodeAny ? 0x10 : 0));
    // Offsets below are those of the whole entry; the user data starts at 12.
    Bytes entry(12, 0);
    // This fixed part is 21 bytes and brings the entry to 33. An alias has its own entry point
    // here in place of the member's.
    append(entry, concat({be(textTtr, 3), Bytes{0}, be(0, 3), Bytes{0}, Bytes{s.attributes1, s.attributes2},
                          be(size, 3), be(firstTextLength, 2), be(alias ? alias->entryPoint : s.entryPoint, 3),
                          Bytes{flags1, flags2, 0}}));
    if (s.attributes1 & 0x04)
        append(entry, concat({be(s.scatterTableLength, 2), be(s.translateTableLength, 2), be(0, 4)}));
    if (alias != nullptr) append(entry, concat({be(alias->entryPoint, 3), ebcdicPadded(mainName, 8)}));
    if (s.ssi) {
        // The SSI has to start on an even offset: a plain entry of 33 bytes is padded to 34, while
        // an alias entry, 33 + 11 = 44, needs nothing.
        if (entry.size() % 2 != 0) entry.push_back(0);
        append(entry, Bytes(s.ssi->begin(), s.ssi->end()));
    }
    if (s.authorizationCode) append(entry, Bytes{1, *s.authorizationCode});
    if (entry.size() % 2 != 0) entry.push_back(0);
    return Bytes(entry.begin() + 12, entry.end());
}

Bytes directoryEntry(const std::string& name, std::uint32_t ttr, std::uint8_t flags, const Bytes& userData,
                     std::optional<std::uint8_t> indicator = std::nullopt) {
    if (userData.size() % 2 != 0 || userData.size() > 62) misuse("user data of " + name + " must be even and at most 62 bytes");
    // A load module with 22 bytes of user data gets 0x20 | 11 = 0x2B. A given indicator replaces
    // the whole byte, count included, and need not agree with the user data.
    const std::uint8_t ind = indicator ? *indicator : static_cast<std::uint8_t>(flags | (userData.size() / 2));
    return concat({ebcdicPadded(name, 8), be(ttr, 3), Bytes{ind}, userData});
}

// Disk placement of units, track by track.
struct TrackCursor {
    std::size_t capacity;
    std::uint32_t track = 0;
    std::uint32_t record = 0;
    std::size_t used = 0;

    std::uint32_t place(std::size_t dataLength) {
        // A record number is one byte, so a track ends at 255 however short the blocks are. The
        // test for record > 0 lets a unit longer than the capacity go on an empty track instead of
        // moving on for nothing.
        if (record >= 255 || (record > 0 && used + dataLength > capacity)) {
            ++track;
            record = 0;
            used = 0;
        }
        ++record;
        used += dataLength;
        return (track << 8) | record;
    }
};

struct ExtentTracks {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

std::vector<ExtentTracks> extentTracks(const std::vector<PdsExtent>& extents, std::uint32_t tpc) {
    std::vector<ExtentTracks> out;
    for (const PdsExtent& e : extents) {
        const std::uint32_t first = e.firstHead + tpc * e.firstCylinder;
        const std::uint32_t last = e.lastHead + tpc * e.lastCylinder;
        // With 15 tracks a cylinder, 20/0 to 20/14 is tracks 300 to 314, 15 in all. An extent that
        // ends before it starts counts as 0 tracks, where the unsigned difference would be huge.
        out.push_back({first, last >= first ? last - first + 1 : 0});
    }
    return out;
}

// The count field of a unit on relative track `track`, record `r`.
Bytes countField(const std::vector<ExtentTracks>& extents, std::uint32_t geometry, std::uint32_t track,
                 std::uint32_t r, std::uint32_t dataLength) {
    // Takes whole extents off the relative track until the rest falls inside one. With two extents
    // of 15 tracks that begin at 300 and 600, track 17 is m = 1, rest = 2, so absolute 602, or
    // cylinder 40, head 2. Past the last extent the rest simply runs on from that extent's start.
    std::uint32_t m = 0, rest = track;
    while (m + 1 < extents.size() && rest >= extents[m].count) rest -= extents[m++].count;
    const std::uint32_t absolute = extents.empty() ? rest : extents[m].first + rest;
    return concat({Bytes{0, static_cast<std::uint8_t>(m), 0, 0}, be(absolute / geometry, 2), be(absolute % geometry, 2),
                   Bytes{static_cast<std::uint8_t>(r), 0}, be(dataLength, 2)});
}

Bytes copyr1Record(const PdsSpec& spec) {
    const std::uint32_t blksize = spec.blksize > 0 ? static_cast<std::uint32_t>(spec.blksize) : 0;
    const std::uint32_t lrecl = spec.lrecl > 0 ? static_cast<std::uint32_t>(spec.lrecl) : 0;
    // Order and widths matter: tracksPerCylinder falls at offset 26, from where countFieldTtr
    // takes it back.
    Bytes r = concat({Bytes{spec.unloadFlags, 0xCA, 0x6D, 0x0F}, be(0x0200, 2), be(blksize, 2), be(lrecl, 2),
                      Bytes{spec.recfm, 0, 0, spec.smsFlags}, be(blksize + 20, 2),
                      // a 3390: UCB type, largest block, cylinders, tracks per cylinder, track length
                      be(0x3030200F, 4), be(0x7FF8, 4), be(1113, 2), be(spec.tracksPerCylinder, 2), be(0xE5A2, 2),
                      be(0, 2), be(0x0010, 2), be(0, 2), Bytes{spec.controlRecordCount}});
    r.resize(56, 0);
    r.resize(spec.copyr1Length, 0);
    return r;
}

Bytes copyr2Record(const std::vector<PdsExtent>& extents, std::uint32_t tpc) {
    if (extents.size() > 16) misuse("COPYR2 holds at most 16 extents");
    Bytes r = concat({Bytes{static_cast<std::uint8_t>(extents.size())},
                      Bytes{0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x8F, 0x0C, 0x76, 0x44, 0x04, 0x95, 0x1C, 0xD8}});
    const std::vector<ExtentTracks> tracks = extentTracks(extents, tpc);
    for (std::size_t i = 0; i < extents.size(); ++i) {
        const PdsExtent& e = extents[i];
        // Each extent takes 16 bytes from offset 16 on, with the first cylinder and head at 6 and
        // 8 and the last at 10 and 12; countFieldTtr relies on these places.
        append(r, concat({be(0x50002FB0, 4), be(0, 2), be(e.firstCylinder, 2), be(e.firstHead, 2), be(e.lastCylinder, 2),
                          be(e.lastHead, 2), be(tracks[i].count, 2)}));
    }
    r.resize(276, 0);
    return r;
}

// A 12-byte count field, the 8-byte key and 256 bytes of data, 276 in all. inUse includes its own
// two bytes.
Bytes directoryBlock(const Bytes& key, const Bytes& data, std::size_t inUse) {
    Bytes block = concat({Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1, 0}, key, be(static_cast<std::uint32_t>(inUse), 2)});
    append(block, data);
    block.resize(276, 0);
    return block;
}

const Bytes& endEntry() {
    static const Bytes entry = concat({Bytes(8, 0xFF), Bytes{0, 0, 0, 0}});
    return entry;
}

// Entries are not split between blocks, and a block's key is the last name in it. 21 entries
// without user data use 2 + 21 * 12 = 254 bytes, so the end entry, 12 more, moves to a second
// block.
std::vector<Bytes> directoryBlocks(const std::vector<Bytes>& entries, std::size_t spare) {
    std::vector<Bytes> blocks;
    Bytes data;
    Bytes key;
    auto close = [&] {
        blocks.push_back(directoryBlock(key, data, data.size() + 2));
        data.clear();
    };
    for (const Bytes& e : entries) {
        if (data.size() + 2 + e.size() > 256) close();
        append(data, e);
        key.assign(e.begin(), e.begin() + 8);
    }
    if (data.size() + 2 + endEntry().size() > 256) close();
    append(data, endEntry());
    key.assign(8, 0xFF);
    close();
    for (std::size_t i = 0; i < spare; ++i) {
        append(data, endEntry());
        close();
    }
    return blocks;
}

}  // namespace

PdsSpec pdsSpec(std::string dsn, std::uint8_t recfm, std::int32_t lrecl, std::int32_t blksize) {
    PdsSpec spec;
    spec.dsn = std::move(dsn);
    spec.recfm = recfm;
    spec.lrecl = lrecl;
    spec.blksize = blksize;
    return spec;
}

PdsMember textMember(std::string name, const std::vector<std::string>& asciiLines, std::optional<IspfStats> ispf) {
    PdsMember m;
    m.name = std::move(name);
    for (const std::string& line : asciiLines) m.records.push_back(ebcdic(line));
    m.ispf = std::move(ispf);
    return m;
}

PdsMember loadModuleMember(std::string name, std::vector<Bytes> records, LoadModuleStats stats) {
    PdsMember m;
    m.name = std::move(name);
    m.records = std::move(records);
    m.loadModule = stats;
    return m;
}

// A negative line count stands for the number of records, capped at what two bytes hold.
Bytes ispfUserData(const IspfStats& s, std::size_t recordCount) {
    const std::uint32_t lines = static_cast<std::uint32_t>(std::min<std::size_t>(recordCount, 0xFFFF));
    const std::uint32_t current = s.currentLines >= 0 ? static_cast<std::uint32_t>(s.currentLines) : lines;
    const std::uint32_t initial = s.initialLines >= 0 ? static_cast<std::uint32_t>(s.initialLines) : lines;
    Bytes d = concat({Bytes{s.version, s.modification, s.flags, s.seconds}, be(s.created, 4), be(s.changed, 4),
                      Bytes{s.hour, s.minute}, be(current, 2), be(initial, 2), be(s.modifiedLines, 2),
                      ebcdicPadded(s.user, 8), Bytes{0x40, 0x40}});
    // The layout above is 30 bytes, or 15 halfwords; a smaller number cuts it off and a larger one
    // adds blanks.
    d.resize(2u * s.halfwords, 0x40);
    return d;
}

PdsImage buildPdsImage(const PdsSpec& spec) {
    PdsImage image;
    const std::uint32_t geometry = spec.tracksPerCylinder != 0 ? spec.tracksPerCylinder : 1;

    // Blocks of each member and where they go on the disk.
    struct Placed {
        std::vector<Bytes> blocks;
        std::vector<std::uint32_t> ttrs;  // one per block, then the end-of-file field's
    };
    std::vector<Placed> placed;
    for (const PdsMember& m : spec.members) {
        Placed p;
        p.blocks = m.blocks.empty() ? blockRecords(spec, m) : m.blocks;
        placed.push_back(std::move(p));
    }
    // The first source present wins: the alias's own raw bytes, the member's raw bytes, load
    // module data, then ISPF statistics. So an alias without bytes of its own repeats those given
    // for its member.
    auto userDataOf = [&](const PdsMember& m, const Placed& p, const PdsAlias* alias) -> Bytes {
        if (alias != nullptr && alias->userData) return *alias->userData;
        if (m.userData) return *m.userData;
        if (m.loadModule) return loadModuleUserData(*m.loadModule, p.blocks, p.ttrs, alias, m.name);
        if (m.ispf) return ispfUserData(*m.ispf, m.records.size());
        return {};
    };
    auto makeEntries = [&] {
        std::vector<Bytes> entries;
        for (std::size_t i = 0; i < spec.members.size(); ++i) {
            const PdsMember& m = spec.members[i];
            const Placed& p = placed[i];
            const std::uint32_t ttr = p.ttrs.empty() ? 0 : p.ttrs.front();
            // Says that the user data holds one disk address, that of the first text block; raw
            // user data gets no such mark.
            const std::uint8_t ttrFlag = m.loadModule && !m.userData ? 0x20 : 0x00;
            entries.push_back(directoryEntry(m.name, ttr, ttrFlag, userDataOf(m, p, nullptr)));
            for (const PdsAlias& a : m.aliases)
                entries.push_back(directoryEntry(a.name, ttr, static_cast<std::uint8_t>(0x80 | ttrFlag), userDataOf(m, p, &a)));
        }
        for (const RawDirectoryEntry& r : spec.rawEntries)
            entries.push_back(directoryEntry(r.name, r.ttr, r.alias ? 0x80 : 0x00, r.userData, r.indicator));
        // Compared as EBCDIC bytes, in which letters come before digits. The stable sort keeps
        // entries of the same name in the order they were made.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Bytes& a, const Bytes& b) { return std::memcmp(a.data(), b.data(), 8) < 0; });
        return entries;
    };
    // The number of directory blocks fixes where the data starts; it does not depend on TTRs.
    for (Placed& p : placed) p.ttrs.assign(p.blocks.size() + 1, 0);
    const std::size_t directoryBlockCount = directoryBlocks(makeEntries(), spec.spareDirectoryBlocks).size();

    TrackCursor cursor{spec.trackCapacity};
    // Track 0 starts with the directory, 8 + 256 bytes a block. After two directory blocks the
    // first member block gets record 3, so its TTR is 0x000003.
    cursor.record = static_cast<std::uint32_t>(directoryBlockCount);
    cursor.used = directoryBlockCount * 264;
    for (Placed& p : placed) {
        p.ttrs.clear();
        for (const Bytes& b : p.blocks) p.ttrs.push_back(cursor.place(b.size()));
        // The end-of-file unit has no data but takes a record number of its own, so an empty
        // member still has an address.
        p.ttrs.push_back(cursor.place(0));
    }
    const std::uint32_t tracksUsed = cursor.track + 1;

    std::vector<PdsExtent> extents = spec.extents;
    if (extents.empty()) {
        // Rounded up to whole cylinders: 31 tracks at 15 a cylinder make 3, so the extent runs
        // from 20/0 to 22/14.
        const std::uint32_t cylinders = (tracksUsed + geometry - 1) / geometry;
        extents.push_back({20, 0, static_cast<std::uint16_t>(20 + cylinders - 1), static_cast<std::uint16_t>(geometry - 1)});
    }
    const std::vector<ExtentTracks> tracks = extentTracks(extents, geometry);

    image.copyr1 = copyr1Record(spec);
    image.copyr2 = copyr2Record(extents, spec.tracksPerCylinder);
    // Has to follow the placement, for the entries take their TTRs from it. Only values differ
    // from the first pass, not lengths, so the block count still holds.
    image.entries = makeEntries();
    image.directoryBlocks = directoryBlocks(image.entries, spec.spareDirectoryBlocks);
    image.directoryEnd = Bytes(12, 0);

    const std::size_t limit = spec.recordLimit != 0 ? spec.recordLimit
                                                    : static_cast<std::size_t>(spec.blksize > 0 ? spec.blksize : 0) + 12;
    for (std::size_t i = 0; i < spec.members.size(); ++i) {
        const Placed& p = placed[i];
        MemberLayout layout;
        layout.name = spec.members[i].name;
        layout.ttr = p.ttrs.front();
        layout.firstRecord = image.memberRecords.size();
        layout.blocks = p.blocks;
        Bytes record;
        auto flush = [&] {
            image.memberRecords.push_back(record);
            record.clear();
        };
        for (std::size_t k = 0; k <= p.blocks.size(); ++k) {
            const bool end = k == p.blocks.size();
            const std::uint32_t ttr = p.ttrs[k];
            Bytes unit = countField(tracks, geometry, ttr >> 8, ttr & 0xFF,
                                    end ? 0 : static_cast<std::uint32_t>(p.blocks[k].size()));
            if (!end) append(unit, p.blocks[k]);
            // A unit is not split: it starts a new record when it does not fit, and one longer
            // than the limit gets a record of its own.
            if (!record.empty() && (spec.blockPerRecord || record.size() + unit.size() > limit)) flush();
            append(record, unit);
        }
        flush();
        layout.recordCount = image.memberRecords.size() - layout.firstRecord;
        image.layout.push_back(std::move(layout));
    }
    return image;
}

DataSetSpec pdsDataSet(const PdsSpec& spec, const PdsImage& image) {
    DataSetSpec d;
    d.dsn = spec.dsn;
    d.recfm = spec.recfm;
    d.lrecl = spec.lrecl;
    d.blksize = spec.blksize;
    d.dsorg = 0x0200;
    d.utilities = {"IEBCOPY"};
    if (spec.encrypted) d.utilities.push_back("AMSCIPHR");
    d.utilities.push_back("INMCOPY");
    const std::uint32_t blksize = spec.blksize > 0 ? static_cast<std::uint32_t>(spec.blksize) : 0;
    d.utilityUnits.resize(d.utilities.size());
    // The last step, INMCOPY, describes the unloaded form, not the library: the count field and
    // record descriptor add 16 to BLKSIZE and the block descriptor 4 more, so 3120 gives 3136 and
    // 3140.
    d.utilityUnits.back() = {numberUnit(INMDSORG, 0x4000, 2), numberUnit(INMLRECL, blksize + 16, 2),
                             numberUnit(INMBLKSZ, blksize + 20, 4), numberUnit(INMRECFM, 0x4802, 2)};

    d.data.push_back(dataRecord(image.copyr1));
    d.data.push_back(dataRecord(image.copyr2));
    Bytes record;
    std::size_t inRecord = 0;
    for (const Bytes& block : image.directoryBlocks) {
        if (spec.directoryBlocksPerRecord != 0 && inRecord == spec.directoryBlocksPerRecord) {
            d.data.push_back(dataRecord(record));
            record.clear();
            inRecord = 0;
        }
        append(record, block);
        ++inRecord;
    }
    if (spec.endMarkerOwnRecord) {
        if (!record.empty()) d.data.push_back(dataRecord(record));
        if (!image.directoryEnd.empty()) d.data.push_back(dataRecord(image.directoryEnd));
    } else {
        append(record, image.directoryEnd);
        if (!record.empty()) d.data.push_back(dataRecord(record));
    }
    for (const Bytes& r : image.memberRecords) d.data.push_back(dataRecord(r));
    return d;
}

DataSetSpec pdsDataSet(const PdsSpec& spec) { return pdsDataSet(spec, buildPdsImage(spec)); }

Bytes buildPdsXmit(const PdsSpec& spec, const PdsImage& image) {
    XmitSpec xmit;
    xmit.dataSets.push_back(pdsDataSet(spec, image));
    return buildXmit(xmit);
}

Bytes buildPdsXmit(const PdsSpec& spec) { return buildPdsXmit(spec, buildPdsImage(spec)); }

std::uint32_t getField(const Bytes& bytes, std::size_t offset, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | (offset + static_cast<std::size_t>(i) < bytes.size() ? bytes[offset + static_cast<std::size_t>(i)] : 0);
    return v;
}

void putField(Bytes& bytes, std::size_t offset, std::uint32_t value, int width) {
    if (bytes.size() < offset + static_cast<std::size_t>(width)) bytes.resize(offset + static_cast<std::size_t>(width), 0);
    for (int i = 0; i < width; ++i)
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

EntryLocation findEntry(const PdsImage& image, std::string_view asciiName) {
    const Bytes name = ebcdicPadded(asciiName, 8);
    for (std::size_t b = 0; b < image.directoryBlocks.size(); ++b) {
        const Bytes& block = image.directoryBlocks[b];
        // Capped so that a changed count cannot lead the search past the block. `at` is counted
        // from the in-use count, which sits at offset 20 behind the count field and key, so the
        // first entry is at 2.
        const std::size_t inUse = std::min<std::size_t>(getField(block, 20, 2), 256);
        for (std::size_t at = 2; at + 12 <= inUse && block[20 + at] != 0xFF;) {
            // The low five bits of the indicator are the halfwords of user data: 0x2B gives 12 + 2
            // * 11 = 34 bytes to the next entry.
            if (std::memcmp(block.data() + 20 + at, name.data(), 8) == 0) return {b, at, true};
            at += 12 + 2u * (block[20 + at + 11] & 0x1F);
        }
    }
    return {};
}

// The reverse of countField, worked out from the header records alone. With extents of tracks 300
// to 314 and 600 to 614, a field with extent 1, cylinder 40, head 2, record 1 gives 602 - 600 + 15
// = 17, so 0x001101.
std::uint32_t countFieldTtr(const PdsImage& image, const std::uint8_t* countField) {
    const std::uint32_t tpc = getField(image.copyr1, 26, 2);
    const std::uint32_t m = countField[1];
    std::uint32_t before = 0, first = 0;
    for (std::uint32_t i = 0; i <= m && i < getField(image.copyr2, 0, 1) && i < 16; ++i) {
        const std::size_t e = 16 + 16 * i;
        const std::uint32_t f = getField(image.copyr2, e + 8, 2) + tpc * getField(image.copyr2, e + 6, 2);
        const std::uint32_t l = getField(image.copyr2, e + 12, 2) + tpc * getField(image.copyr2, e + 10, 2);
        if (i == m) first = f;
        else before += l - f + 1;
    }
    const std::uint32_t cc = (std::uint32_t{countField[4]} << 8) | countField[5];
    const std::uint32_t hh = (std::uint32_t{countField[6]} << 8) | countField[7];
    const std::uint32_t tt = (cc * tpc + hh - first + before) & 0xFFFF;
    return (tt << 8) | countField[8];
}

}  // namespace opl::fixture
