/*
 * Builds a transmitted partitioned data set as an IEBCOPY unload. The directory comes before the
 * members but must hold their disk addresses, so the work takes two passes: the first takes the
 * length of each block, places the blocks on imagined 3390 tracks and builds the directory, and
 * the second writes the control records, the directory and the members' data. The layout is the
 * state shared between them and stays unchanged once prepared. A member read from a source must
 * deliver the same blocks in both passes, and the second pass checks their number and lengths.
 */
#include "xmitwrite/transmitted_library_writer.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>

#include "codepage/translation_tables.h"
#include "common/big_endian.h"
#include "xmitwrite/control_record_writer.h"
#include "common/replacing_file.h"
#include "xmitwrite/segment_writer.h"
#include "xmitwrite/transmitted_file_writer.h"
#include "xmitwrite/unload_writer.h"

namespace opl {

// Where every block of every member lies, and the directory that follows from it.
struct LibraryLayout {
    UnloadGeometry geometry;
    // May exceed the blocks in use; the spare ones take up track space in the layout but are not
    // written to the unload.
    std::uint32_t directoryBlocksAllocated = 0;
    std::vector<std::vector<std::uint8_t>> directory;  // the blocks in use
    std::vector<MemberEntry> entries;                  // per member: its entry, completed by its source
    std::vector<std::vector<std::uint32_t>> sizes;     // per member: each block's length
    // One longer than the member's list in `sizes`, so even a member without blocks has a first
    // TTR.
    std::vector<std::vector<std::uint32_t>> ttrs;      // per member: each block's, then the end of file's
};

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns a bare Failure so that functions giving a Status and those giving a Result can both
// return it.
Failure refuse(std::string message) {
    return Failure{RC_REFUSED, std::move(message)};
}

// The low five bits of byte 11 count the halfwords of user data behind the 12 fixed bytes. ISPF
// statistics of 15 halfwords give 12 + 30 = 42 bytes; the most possible is 12 + 62 = 74.
std::size_t entryLength(const MemberEntry& e) {
    return 12 + 2u * (e.bytes[11] & 0x1F);
}

// For messages only: comparing and sorting use the EBCDIC bytes themselves.
std::string printableName(const std::uint8_t* name) {
    const TranslationTables& t = defaultTranslationTables();
    std::string s;
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(t.ebcdicToAscii[name[i]]));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}



// Lets a lambda stand where a member's source expects a record sink, so measuring and writing can
// share forEachBlock.
template <typename F>
class CallingSink final : public RecordSink {
public:
    explicit CallingSink(F f) : f_(std::move(f)) {}
    Status writeRecord(ByteView record) override { return f_(record); }

private:
    F f_;
};

// Hands every block of the member to `f`, from the member or from its source.
template <typename F>
Status forEachBlock(const LibraryMember& m, F f) {
    CallingSink<F> sink(std::move(f));
    // A source takes precedence over stored blocks. It runs anew on each call, so it has to start
    // from its first block every time.
    if (m.source) return m.source(sink);
    for (const Bytes& block : m.blocks)
        if (Status s = sink.writeRecord(ByteView(block.data(), block.size())); s.failed()) return s;
    return Status::success();
}

// The length of every block of a member, each checked against the block size.
Result<std::vector<std::uint32_t>> blockSizes(const LibraryDescription& d, const LibraryMember& m) {
    std::vector<std::uint32_t> sizes;
    const auto check = [&](std::size_t size) -> Status {
        // An empty block is refused because a count field with data length zero marks the end of a
        // member.
        if (size == 0 || size > d.blksize)
            return Status::failure(RC_REFUSED, "A block of member " + printableName(m.entry.bytes.data()) + " is " +
                                                   std::to_string(size) + " bytes, not 1 to " + std::to_string(d.blksize));
        return Status::success();
    };
    // Lengths given in advance spare a whole read of the source. They are checked against the
    // block size here, and against the real blocks when memberData writes them.
    if (m.blockLengths) {
        Result<std::vector<std::uint32_t>> given = m.blockLengths();
        if (given.failed()) return given.failureValue();
        for (const std::uint32_t size : given.value())
            if (Status s = check(size); s.failed()) return s.failureValue();
        return given;
    }
    if (!m.source) sizes.reserve(m.blocks.size());
    // Otherwise the member is read through once just to measure it, and its bytes are dropped.
    const Status s = forEachBlock(m, [&](ByteView block) -> Status {
        if (Status c = check(block.size()); c.failed()) return c;
        sizes.push_back(static_cast<std::uint32_t>(block.size()));
        return Status::success();
    });
    if (s.failed()) return s.failureValue();
    return sizes;
}

Status checkDescription(const LibraryDescription& d) {
    if (d.dsn.empty() || d.dsn.size() > 44) return refuse("Data set name \"" + d.dsn + "\" is not 1 to 44 characters");
    if (d.blksize == 0 || d.blksize > 32760) return refuse("Block size " + std::to_string(d.blksize) + " is not 1 to 32760");
    // The unload's INMR03 carries the record length in two bytes.
    if (d.lrecl > 0xFFFF) return refuse("Record length " + std::to_string(d.lrecl) + " is beyond 65535");
    // An empty time stamp is allowed; the current time is put in when the file is written.
    if (!d.timeStamp.empty() &&
        (d.timeStamp.size() != 14 || !std::all_of(d.timeStamp.begin(), d.timeStamp.end(), [](char c) { return c >= '0' && c <= '9'; })))
        return refuse("Time stamp \"" + d.timeStamp + "\" is not yyyymmddhhmmss");
    return Status::success();
}

// The names and TTR fields; `sizes` holds each member's block lengths.
Status checkMembers(const std::vector<LibraryMember>& members, const std::vector<MemberEntry>& mainEntries,
                    const std::vector<std::vector<std::uint32_t>>& sizes) {
    // One set for members and aliases together, as they share the directory. It holds the raw 8
    // bytes with their padding.
    std::set<std::string> names;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const LibraryMember& m = members[i];
        // The main entry is the completed one, not the one in the member; aliases are taken as
        // they were given.
        std::vector<const MemberEntry*> entries{&mainEntries[i]};
        for (const MemberEntry& a : m.aliases) entries.push_back(&a);
        for (const MemberEntry* e : entries) {
            const std::string name(e->bytes.begin(), e->bytes.begin() + 8);
            const std::string shown = printableName(e->bytes.data());
            // A name starting with X'FF' would collide with the entry of X'FF' bytes that closes a
            // directory.
            if (shown.empty() || e->bytes[0] == 0xFF) return refuse("A member has no name");
            if (!names.insert(name).second) return refuse("Member name " + shown + " is used twice");
            // The three bytes of a TTR must lie wholly in the user data: in an entry of 42 bytes
            // the offset may be 12 to 39. The block must be a real one, not the end of file, so a
            // member without blocks can have no such fields. The same offsets are checked in each
            // alias, because placedEntry fills them there too.
            for (const BlockTtrField& f : m.ttrFields)
                if (f.offset < 12 || f.offset + 3 > entryLength(*e) || f.block >= sizes[i].size())
                    return refuse("A TTR field of member " + shown + " lies outside its entry or blocks");
        }
    }
    return Status::success();
}

// Gives a main entry or an alias its addresses: the member's start goes into bytes 8 to 10, and
// each TTR field gets the address of the block it names. For a member without blocks the start is
// its end-of-file mark. Byte 11 is copied unchanged, so the entry keeps its length.
MemberEntry placedEntry(const MemberEntry& e, const LibraryMember& m, const std::vector<std::uint32_t>& ttrs) {
    MemberEntry out;
    const std::size_t n = entryLength(e);
    std::copy(e.bytes.begin(), e.bytes.begin() + n, out.bytes.begin());
    out.length = static_cast<std::uint32_t>(n);
    putBE24(out.bytes.data() + 8, ttrs.front());
    for (const BlockTtrField& f : m.ttrFields) putBE24(out.bytes.data() + f.offset, ttrs[f.block]);
    return out;
}

// Solves a circle: the members' addresses depend on the size of the directory in front of them,
// and the directory contains those addresses. It is therefore built twice, first with zero TTRs to
// count its blocks and then with the real ones. This works because a TTR has a fixed width and
// changes neither the length nor the order of the entries.
Result<LibraryLayout> layOut(const LibraryDescription& d, const std::vector<LibraryMember>& members,
                             std::vector<MemberEntry> mainEntries, std::vector<std::vector<std::uint32_t>> sizes) {
    LibraryLayout layout;
    layout.entries = std::move(mainEntries);
    layout.sizes = std::move(sizes);
    // The number of directory blocks does not depend on the TTRs, only on the entries.
    std::vector<MemberEntry> entries;
    auto collect = [&](const std::vector<std::vector<std::uint32_t>>& ttrs) {
        entries.clear();
        for (std::size_t i = 0; i < members.size(); ++i) {
            entries.push_back(placedEntry(layout.entries[i], members[i], ttrs[i]));
            for (const MemberEntry& a : members[i].aliases) entries.push_back(placedEntry(a, members[i], ttrs[i]));
        }
        // Directory entries must ascend by the EBCDIC bytes of the name, where letters come before
        // digits, unlike in ASCII. checkMembers has already ruled out equal names.
        std::stable_sort(entries.begin(), entries.end(), [](const MemberEntry& a, const MemberEntry& b) {
            return std::memcmp(a.bytes.data(), b.bytes.data(), 8) < 0;
        });
    };
    // Zero TTRs stand in until the blocks are placed; each list already has its full length
    // because placedEntry indexes into it.
    for (const std::vector<std::uint32_t>& sizesOfMember : layout.sizes) layout.ttrs.emplace_back(sizesOfMember.size() + 1, 0);
    collect(layout.ttrs);
    const std::uint32_t inUse = static_cast<std::uint32_t>(directoryBlocks(entries).size());
    // Without a request five spare blocks are added, so 3 in use become 8. A request below the
    // number in use is raised to it.
    layout.directoryBlocksAllocated = std::max(inUse, d.directoryBlocks == 0 ? inUse + 5 : d.directoryBlocks);

    // The placer hands out addresses in the order of the calls, so these must follow the order on
    // disk: the allocated directory blocks with their 8-byte keys, the directory's end of file,
    // then each member's blocks and its own end of file.
    TrackPlacer placer;
    for (std::uint32_t i = 0; i < layout.directoryBlocksAllocated; ++i) (void)placer.place(8, 256);
    (void)placer.place(0, 0);  // the directory's end of file
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::vector<std::uint32_t>& ttrs = layout.ttrs[i];
        ttrs.clear();
        for (const std::uint32_t size : layout.sizes[i]) ttrs.push_back(placer.place(0, size));
        ttrs.push_back(placer.place(0, 0));
    }
    // Rounded up to whole cylinders: with the 15 tracks of a 3390 cylinder, 31 tracks take 3.
    const std::uint32_t cylinders = (placer.tracksUsed() + TRACKS_PER_CYLINDER - 1) / TRACKS_PER_CYLINDER;
    // The second test keeps track numbers within the two bytes a TTR has for them.
    if (layout.geometry.firstCylinder + cylinders > 1113 || placer.tracksUsed() > 0xFFFF)
        return refuse("The library does not fit one 3390 volume");
    layout.geometry.cylinders = cylinders;
    // The list is rebuilt from the entries, now with the final addresses.
    collect(layout.ttrs);
    layout.directory = directoryBlocks(entries);
    return layout;
}

// Writes what the layout has fixed. It keeps references only, and an object lives for a single
// call of PreparedLibrary.
class LibraryWriter {
public:
    LibraryWriter(const LibraryDescription& d, const std::vector<LibraryMember>& members, const LibraryLayout& layout,
                  SegmentWriter& segments)
        : d_(d), members_(members), layout_(layout), segments_(segments) {}

    Status inmr02Group(std::uint32_t fileNumber) {
        const std::uint32_t size = unloadSize();
        Bytes r = controlRecordStart("INMR02");
        const Bytes number = numberValue(fileNumber, 4);
        r.insert(r.end(), number.begin(), number.end());
        // Both records of the group begin with the same file number, so the second one restarts
        // from this copy.
        const Bytes inmr02Start = r;
        appendTextUnit(r, INMUTILN, {ebcdicValue("IEBCOPY")});
        appendTextUnit(r, INMSIZE, {numberValue(size, 4)});
        // X'0200' marks the library itself as partitioned; the second record says X'4000',
        // sequential, because it describes the unloaded form.
        appendTextUnit(r, INMDSORG, {numberValue(0x0200, 2)});
        appendTextUnit(r, INMTYPE, {numberValue(0, 1)});
        appendTextUnit(r, INMLRECL, {numberValue(d_.lrecl, 4)});
        appendTextUnit(r, INMBLKSZ, {numberValue(d_.blksize, 4)});
        appendTextUnit(r, INMRECFM, {{d_.recfm, d_.recfmFlags}});
        appendTextUnit(r, INMDIR, {numberValue(layout_.directoryBlocksAllocated, 3)});
        appendTextUnit(r, INMDSNAM, dataSetNameValues(d_.dsn));
        if (Status s = control(r); s.failed()) return s;

        r = inmr02Start;
        appendTextUnit(r, INMUTILN, {ebcdicValue("INMCOPY")});
        appendTextUnit(r, INMSIZE, {numberValue(size, 4)});
        appendTextUnit(r, INMDSORG, {numberValue(0x4000, 2)});
        // memberData makes records of up to BLKSIZE + 12 bytes; 4 more for the record descriptor
        // word and another 4 for the block descriptor word give these values. A BLKSIZE of 27920
        // gives 27932, 27936 and 27940.
        appendTextUnit(r, INMLRECL, {numberValue(d_.blksize + 16, 4)});
        appendTextUnit(r, INMBLKSZ, {numberValue(d_.blksize + 20, 4)});
        appendTextUnit(r, INMRECFM, {{0x48, 0x02}});  // VS
        return control(r);
    }

    Status unload() {
        Bytes r = controlRecordStart("INMR03");
        appendTextUnit(r, INMSIZE, {numberValue(unloadSize(), 4)});
        appendTextUnit(r, INMDSORG, {numberValue(0x4000, 2)});
        appendTextUnit(r, INMLRECL, {numberValue(d_.lrecl, 2)});
        appendTextUnit(r, INMRECFM, {{0x00, 0x01}});
        if (Status s = control(r); s.failed()) return s;
        if (Status s = data(copyr1Record(d_.blksize, d_.lrecl, d_.recfm)); s.failed()) return s;
        if (Status s = data(copyr2Record(layout_.geometry)); s.failed()) return s;
        Bytes directory;
        // The blocks in use go out as one logical record. The 12 zero bytes behind them have the
        // size of a count field and close the directory.
        for (const Bytes& block : layout_.directory) directory.insert(directory.end(), block.begin(), block.end());
        directory.resize(directory.size() + 12, 0);
        if (Status s = data(directory); s.failed()) return s;
        // The members keep the order in which layOut placed them, so the addresses in the count
        // fields rise through the unload.
        for (std::size_t i = 0; i < members_.size(); ++i)
            if (Status s = memberData(members_[i], layout_.sizes[i], layout_.ttrs[i]); s.failed()) return s;
        return Status::success();
    }

private:
    const LibraryDescription& d_;
    const std::vector<LibraryMember>& members_;
    const LibraryLayout& layout_;
    SegmentWriter& segments_;

    // Reckoned from the tracks laid out, not from the bytes written, so it is known before the
    // data.
    std::uint32_t unloadSize() const { return layout_.geometry.trackCount() * TRACK_LENGTH; }
    Status control(const Bytes& record) { return segments_.writeRecord(ByteView(record.data(), record.size()), true); }
    Status data(const Bytes& record) { return segments_.writeRecord(ByteView(record.data(), record.size()), false); }

    // Units packed into logical records of at most BLKSIZE + 12 bytes; a member starts a
    // new record, and its end-of-file count field shares the last one when it fits.
    Status memberData(const LibraryMember& m, const std::vector<std::uint32_t>& sizes,
                      const std::vector<std::uint32_t>& ttrs) {
        // The largest block and its 12-byte count field just fit, so a unit never has to be split
        // between records.
        const std::size_t limit = std::size_t{d_.blksize} + 12;
        Bytes record;
        record.reserve(limit);
        std::size_t k = 0;
        // Adds one count field and its block, first handing over the record if they would not fit.
        // With BLKSIZE 100 the limit is 112: three blocks of 40 bytes give a record of 104 with
        // two units, then one of 64 with the third and the end-of-file count field.
        const auto unit = [&](ByteView block, bool end) -> Status {
            if (!record.empty() && record.size() + 12 + block.size() > limit) {
                if (Status s = data(record); s.failed()) return s;
                record.clear();
            }
            appendCountField(record, layout_.geometry, ttrs[k], static_cast<std::uint32_t>(block.size()));
            record.insert(record.end(), block.data(), block.data() + block.size());
            // The end unit hands the record over at once, so the next member begins a new one.
            if (end) return data(record);
            return Status::success();
        };
        const Status s = forEachBlock(m, [&](ByteView block) -> Status {
            // The directory's TTRs came from the first pass: a source must not change.
            if (k >= sizes.size() || block.size() != sizes[k])
                return refuse("Member " + printableName(m.entry.bytes.data()) + " gave other blocks the second time");
            const Status written = unit(block, false);
            // Advanced only after unit() has used it to pick the block's TTR.
            ++k;
            return written;
        });
        if (s.failed()) return s;
        // Once this holds, k points at the extra last TTR, which the end-of-file unit below needs.
        if (k != sizes.size())
            return refuse("Member " + printableName(m.entry.bytes.data()) + " gave fewer blocks the second time");
        return unit(ByteView(), true);
    }
};

}  // namespace

// Describes a library with RECFM U. The name and block size are not checked here but in
// PreparedLibrary::prepare.
LibraryDescription loadLibraryDescription(std::string dsn, std::uint32_t blksize) {
    LibraryDescription d;
    d.dsn = std::move(dsn);
    d.recfm = 0xC0;
    d.lrecl = 256;
    d.blksize = blksize;
    return d;
}

// Only the addresses of the description and the members are kept, so both must outlive this object
// and stay unchanged until the data is written.
PreparedLibrary::PreparedLibrary(const LibraryDescription& description, const std::vector<LibraryMember>& members,
                                 std::unique_ptr<LibraryLayout> layout)
    : d_(&description), members_(&members), layout_(std::move(layout)) {}
// Defaulted here, where LibraryLayout is a complete type, as the unique_ptr needs that to delete
// it.
PreparedLibrary::PreparedLibrary(PreparedLibrary&&) noexcept = default;
PreparedLibrary::~PreparedLibrary() = default;

// Runs the first pass and writes nothing, so a refused library fails before there is output. The
// checks come before layOut, which relies on valid names, block lengths and TTR fields.
Result<PreparedLibrary> PreparedLibrary::prepare(const LibraryDescription& description,
                                                 const std::vector<LibraryMember>& members) {
    if (Status s = checkDescription(description); s.failed()) return s.failureValue();
    std::vector<std::vector<std::uint32_t>> sizes;
    std::vector<MemberEntry> entries;
    for (const LibraryMember& m : members) {
        Result<std::vector<std::uint32_t>> s = blockSizes(description, m);
        if (s.failed()) return s.failureValue();
        sizes.push_back(std::move(s).value());
        entries.push_back(m.entry);
        // Works on the copy, after the member has been measured and before checkMembers, so a name
        // or user data set here is still checked and counted in the directory.
        if (m.completeEntry) m.completeEntry(entries.back());
    }
    if (Status s = checkMembers(members, entries, sizes); s.failed()) return s.failureValue();
    Result<LibraryLayout> layout = layOut(description, members, std::move(entries), std::move(sizes));
    if (layout.failed()) return layout.failureValue();
    return PreparedLibrary(description, members, std::make_unique<LibraryLayout>(std::move(layout).value()));
}

Status PreparedLibrary::writeInmr02Group(SegmentWriter& out, std::uint32_t fileNumber) const {
    return LibraryWriter(*d_, *members_, *layout_, out).inmr02Group(fileNumber);
}

Status PreparedLibrary::writeData(SegmentWriter& out) const {
    return LibraryWriter(*d_, *members_, *layout_, out).unload();
}

std::size_t PreparedLibrary::memberCount() const { return members_->size(); }

Status writeTransmittedLibrary(const std::string& path, const LibraryDescription& description,
                               const std::vector<LibraryMember>& members) {
    // Prepared before the file is opened, so a refused library creates no temporary file.
    Result<PreparedLibrary> library = PreparedLibrary::prepare(description, members);
    if (library.failed()) return library.status();
    ReplacingFile file;
    if (Status s = file.open(path); s.failed()) return s;
    TransmittedFileContents contents;
    contents.origin = {description.fromNode, description.fromUser, description.toNode, description.toUser,
                       description.timeStamp};
    // Points into the local result, which lives until the file has been written.
    contents.library = &library.value();
    if (Status s = writeTransmittedFile(file, contents); s.failed()) {
        file.discard();
        return s;
    }
    // The target is replaced only at this point; the failures above leave it as it was.
    return file.commit();
}

}  // namespace opl
