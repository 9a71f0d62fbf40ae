/*
 * Builds the records of a load module as byte strings, and reads built modules back through the
 * engine. Small functions each make one entry, item or record; loadModuleRecords strings them
 * together in order from a LoadModuleSpec, and moduleStats derives matching directory statistics
 * from the same spec. readBuiltModule feeds a member's blocks to LoadModuleReader, so a test can
 * compare the result with what it specified. Wrong use of a builder, or a refused module, ends the
 * process through misuse().
 */
#include "load_module_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "loadmod/load_module_reader.h"

namespace opl::fixture {

namespace {

// Being noreturn, it can stand as the last statement of a function that returns a value, as in
// directoryEntry.
[[noreturn]] void misuse(const char* what) {
    std::fprintf(stderr, "load_module_builder: %s\n", what);
    std::abort();
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// RLD data cut into pieces of at most `limit` bytes; every piece starts with an R/P pair
// and its last item lacks X'01', as the linkage editor writes them.
std::vector<Bytes> rldPieces(const std::vector<RldEntry>& items, std::size_t limit) {
    std::vector<Bytes> pieces;
    Bytes piece;
    std::size_t lastItem = 0;  // flag offset of the piece's last item
    const RldEntry* previous = nullptr;
    for (const RldEntry& item : items) {
        const bool samePair = previous != nullptr && previous->r == item.r && previous->p == item.p;
        // An item costs 4 bytes when it can share the pair before it, else 8 with its own pair.
        const std::size_t need = samePair && !piece.empty() ? 4 : 8;
        if (!piece.empty() && piece.size() + need > limit) {
            pieces.push_back(piece);
            piece.clear();
        }
        // A piece that has just been started needs its own pair even if the item continues the
        // previous one, since each piece has to be readable alone.
        if (piece.empty() || !samePair) {
            append(piece, concat({be(item.r, 2), be(item.p, 2)}));
        } else {
            // Set only now that a follower is known to be in the same piece, which is why the last
            // item of a piece never carries it.
            piece[lastItem] |= 0x01;  // the next item has the same R and P
        }
        lastItem = piece.size();
        append(piece, concat({Bytes{static_cast<std::uint8_t>(item.flag & ~0x01)}, be(item.address, 3)}));
        previous = &item;
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// The first section of the CESD holding `address`: its ESDID (ESDIDs count from 1).
std::uint16_t sectionAt(const std::vector<Bytes>& cesd, std::uint32_t address) {
    for (std::size_t i = 0; i < cesd.size(); ++i) {
        const Bytes& e = cesd[i];
        const std::uint8_t type = e[8] & 0x0F;
        // Only these types are taken as sections here; the address fields of other entries, such
        // as LR or ER, do not describe an extent to search.
        if (type != 0 && type != 4 && type != 13 && type != 14) continue;
        const std::uint32_t start = (std::uint32_t{e[9]} << 16) | (std::uint32_t{e[10]} << 8) | e[11];
        const std::uint32_t length = (std::uint32_t{e[13]} << 16) | (std::uint32_t{e[14]} << 8) | e[15];
        // A length of zero counts as 1, so an empty section still holds its own start address.
        if (address >= start && address < start + std::max<std::uint32_t>(length, 1))
            return static_cast<std::uint16_t>(i + 1);
    }
    return 1;
}

// Gives 4 bytes for each pair. Explicit pieces are written as they stand, without a check that
// their lengths add up to the text.
Bytes controlInformation(const LoadModuleSpec& spec, const ModuleText& t) {
    Bytes info;
    if (t.pieces.empty()) {
        append(info, concat({be(sectionAt(spec.cesd, t.address), 2), be(static_cast<std::uint32_t>(t.bytes.size()), 2)}));
    } else {
        for (const auto& [esdid, length] : t.pieces) append(info, concat({be(esdid, 2), be(length, 2)}));
    }
    return info;
}

}  // namespace

// Byte offsets that the rest of the file relies on: name 0-7, type 8, address 9-11, flags 12,
// length 13-15.
Bytes cesdEntry(std::string_view name, std::uint8_t type, std::uint32_t address, std::uint8_t flags,
                std::uint32_t length) {
    return concat({name.empty() ? Bytes(8, 0x40) : ebcdicPadded(name, 8), Bytes{type}, be(address, 3), Bytes{flags},
                   be(length, 3)});
}

Bytes sdEntry(std::string_view name, std::uint32_t address, std::uint32_t length, std::uint8_t flags) {
    return cesdEntry(name, 0x00, address, flags, length);
}
Bytes pcEntry(std::uint32_t address, std::uint32_t length, std::uint8_t flags) {
    return cesdEntry("", 0x04, address, flags, length);
}
Bytes cmEntry(std::string_view name, std::uint32_t address, std::uint32_t length, std::uint8_t flags) {
    return cesdEntry(name, 0x05, address, flags, length);
}
// The alignment travels as a mask in the flag byte, so 4 becomes X'03' and 8 becomes X'07'.
Bytes prEntry(std::string_view name, std::uint32_t length, std::uint8_t alignment) {
    return cesdEntry(name, 0x06, 0, static_cast<std::uint8_t>(alignment - 1), length);
}
// The owner goes through the 3-byte length field: owner 1 is written 00 00 01, which puts it in
// bytes 14-15.
Bytes lrEntry(std::string_view name, std::uint32_t address, std::uint16_t owner) {
    return cesdEntry(name, 0x03, address, 0x01, owner);
}
// Byte 13 tells the two forms apart: X'06' for never call, X'00' otherwise, with blanks in bytes
// 14-15.
Bytes erEntry(std::string_view name, bool neverCall) {
    return cesdEntry(name, 0x02, 0, 0x00, neverCall ? 0x064040 : 0x004040);
}
Bytes wxEntry(std::string_view name, bool neverCall) {
    return cesdEntry(name, 0x0A, 0, 0x00, neverCall ? 0x064040 : 0x004040);
}
// Without a name all bytes but the type are zero, unlike the other unnamed entries, whose names
// are blanks.
Bytes nullEntry(std::string_view name) {
    Bytes e = name.empty() ? Bytes(16, 0x00) : concat({ebcdicPadded(name, 8), Bytes(8, 0x00)});
    e[8] = 0x07;
    return e;
}

// The 8-byte header holds a count of entry bytes, not of entries: two entries give X'0020'.
Bytes cesdRecord(std::uint16_t firstEsdid, const std::vector<Bytes>& entries, std::uint8_t flags) {
    Bytes body;
    for (const Bytes& e : entries) {
        if (e.size() != 16) misuse("a CESD entry is 16 bytes");
        append(body, e);
    }
    return concat({Bytes{0x20, flags, 0, 0}, be(firstEsdid, 2), be(static_cast<std::uint32_t>(body.size()), 2), body});
}

// ESDIDs follow from the position in the list, so null entries must be in it to keep later numbers
// right. With 20 entries and 15 a record, the second record starts at ESDID 16. An empty list
// gives no records.
std::vector<Bytes> cesdRecords(const std::vector<Bytes>& entries, std::uint8_t flags, std::size_t perRecord) {
    if (perRecord == 0 || perRecord > 15) misuse("a CESD record holds 1 to 15 entries");
    std::vector<Bytes> records;
    for (std::size_t i = 0; i < entries.size(); i += perRecord) {
        const std::vector<Bytes> part(entries.begin() + static_cast<std::ptrdiff_t>(i),
                                      entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), i + perRecord)));
        records.push_back(cesdRecord(static_cast<std::uint16_t>(i + 1), part, flags));
    }
    return records;
}

Bytes symRecord(const std::vector<Bytes>& cards) {
    Bytes body;
    // Each card is copied so that resizing leaves the caller's alone. The resize also cuts a card
    // longer than 80 bytes.
    for (Bytes c : cards) {
        c.resize(80, 0x40);
        append(body, c);
    }
    return concat({Bytes{0x40, 0}, be(static_cast<std::uint32_t>(body.size()), 2), body});
}

Bytes idrRecord(std::uint8_t subtypeByte, const Bytes& data) {
    // The count in byte 1 leaves itself out of nothing but the ID: 253 data bytes make a 256-byte
    // record with count 255, the most one byte can hold.
    if (data.size() + 3 > 256) misuse("an IDR record is at most 256 bytes");
    return concat({Bytes{0x80, static_cast<std::uint8_t>(data.size() + 2), subtypeByte}, data});
}

// 300 bytes of subtype X'04' become a record of 253 with X'04' and one of 47 with X'84'. Empty
// data gives no record at all, hence no last mark either.
std::vector<Bytes> idrRecords(std::uint8_t subtype, const Bytes& data, std::size_t perRecord) {
    if (perRecord == 0 || perRecord > 253) misuse("an IDR record holds 1 to 253 data bytes");
    std::vector<Bytes> records;
    for (std::size_t i = 0; i < data.size(); i += perRecord) {
        const std::size_t end = std::min(data.size(), i + perRecord);
        const std::uint8_t last = end == data.size() ? 0x80 : 0x00;
        records.push_back(idrRecord(static_cast<std::uint8_t>(last | subtype),
                                    Bytes(data.begin() + static_cast<std::ptrdiff_t>(i),
                                          data.begin() + static_cast<std::ptrdiff_t>(end))));
    }
    return records;
}

// The result is 15 bytes without a time and 19 with one.
Bytes linkEditIdrData(std::string_view program, std::uint8_t version, std::uint8_t modification, std::uint32_t date,
                      std::optional<std::uint32_t> time) {
    Bytes d = concat({ebcdicPadded(program, 10), Bytes{version, modification}, be(date, 3)});
    if (time) append(d, be(*time, 4));
    return d;
}

Bytes translatorEntry(std::string_view program, std::uint8_t version, std::uint8_t modification,
                      std::uint32_t date) {
    return concat({ebcdicPadded(program, 10), Bytes{version, modification}, be(date, 3)});
}

// ESDIDs 1 and 2 with one entry start the group as 0001 8002 00: the high bit ends the ESDID list,
// and the count byte is one less than the number of entries.
Bytes translatorGroup(const std::vector<std::uint16_t>& esdids, const std::vector<Bytes>& entries) {
    if (esdids.empty() || entries.empty()) misuse("a translator group needs ESDIDs and entries");
    Bytes g;
    for (std::size_t i = 0; i < esdids.size(); ++i)
        append(g, be(i + 1 == esdids.size() ? (esdids[i] | 0x8000u) : esdids[i], 2));
    g.push_back(static_cast<std::uint8_t>(entries.size() - 1));
    for (const Bytes& e : entries) append(g, e);
    return g;
}

Bytes identifyItem(std::uint16_t esdid, std::string_view ascii) { return identifyItemRaw(esdid, ebcdic(ascii)); }

Bytes identifyItemRaw(std::uint16_t esdid, const Bytes& data) {
    return concat({be(esdid, 2), Bytes{0, 0, 0}, Bytes{static_cast<std::uint8_t>(data.size())}, data});
}

Bytes scatterRecord(const Bytes& data) {
    return concat({Bytes{0x10, 0x00}, be(static_cast<std::uint32_t>(data.size()), 2), data});
}

// With no effective limit rldPieces never splits, so the first piece is the whole data; no items
// give empty data.
Bytes rldData(const std::vector<RldEntry>& items) {
    const std::vector<Bytes> pieces = rldPieces(items, SIZE_MAX);
    return pieces.empty() ? Bytes{} : pieces.front();
}

// The header is 16 bytes. Note the two orders: the control length comes before the RLD length, but
// the RLD data comes before the control information.
Bytes controlRecord(std::uint8_t id, std::uint32_t textAddress, std::uint16_t textLength, const Bytes& rld,
                    const Bytes& control) {
    return concat({Bytes{id, 0, 0, 0}, be(static_cast<std::uint32_t>(control.size()), 2),
                   be(static_cast<std::uint32_t>(rld.size()), 2), Bytes{0x06}, be(textAddress, 3), Bytes{0x40, 0x00},
                   be(textLength, 2), rld, control});
}

// Eight zero bytes stand where the CCW would be, so the RLD data starts at offset 16 as in a
// control record.
Bytes rldRecord(const Bytes& rld, std::uint8_t id) {
    return concat({Bytes{id, 0, 0, 0}, be(0, 2), be(static_cast<std::uint32_t>(rld.size()), 2), Bytes(8, 0), rld});
}

// The order of the steps is the order of the records in the member, so moving one changes the
// module. Empty parts of the spec add no records.
std::vector<Bytes> loadModuleRecords(const LoadModuleSpec& spec) {
    std::vector<Bytes> records = cesdRecords(spec.cesd, spec.cesdFlags, spec.cesdPerRecord);
    // 248 zeros and the 3 header bytes make the 251-byte record.
    if (spec.zeroIdr) records.push_back(idrRecord(0x01, Bytes(248, 0)));
    if (!spec.linkEditIdr.empty())
        records.push_back(idrRecord(spec.linkEditIdrLast ? 0x82 : 0x02, spec.linkEditIdr));
    for (const Bytes& r : idrRecords(0x04, spec.translatorIdr, spec.translatorPerRecord)) records.push_back(r);
    for (const Bytes& r : idrRecords(0x08, spec.identifyIdr)) records.push_back(r);
    // Real modules always end their IDR records with translator data; without it the
    // last IDR record must carry X'80' itself, or its data would still be pending.
    if (records.back()[0] == 0x80) records.back()[2] |= 0x80;
    // Three cards fill a record with 240 data bytes; the last record takes what is left.
    for (std::size_t i = 0; i < spec.symCards.size(); i += 3)
        records.push_back(symRecord(std::vector<Bytes>(
            spec.symCards.begin() + static_cast<std::ptrdiff_t>(i),
            spec.symCards.begin() + static_cast<std::ptrdiff_t>(std::min(spec.symCards.size(), i + 3)))));

    // Translate table first; a record that takes a number of translate bytes with X'02'
    // set passes over 2 bytes before its scatter bytes.
    std::size_t translated = 0, scattered = 0;
    // With 10 translate and 20 scatter bytes, one record holds 10, 2 bytes passed over, then 20,
    // making 32. With 1100 translate bytes, the first record takes 1016 and the second the other
    // 84 before scatter bytes begin.
    while (translated < spec.translateTable.size() || scattered < spec.scatterTable.size()) {
        Bytes data;
        const std::size_t take = std::min<std::size_t>(spec.translateTable.size() - translated, 1016);
        append(data, Bytes(spec.translateTable.begin() + static_cast<std::ptrdiff_t>(translated),
                           spec.translateTable.begin() + static_cast<std::ptrdiff_t>(translated + take)));
        translated += take;
        // A full take of 1016 has this bit clear, so only the final stretch of the translate table
        // can bring in the 2 bytes.
        if (take & 0x02) append(data, Bytes{0, 0});
        const std::size_t room = 1020 - data.size();
        // Scatter bytes wait until the whole translate table is out, even if the record has room.
        const std::size_t more = translated < spec.translateTable.size()
                                     ? 0
                                     : std::min(room, spec.scatterTable.size() - scattered);
        append(data, Bytes(spec.scatterTable.begin() + static_cast<std::ptrdiff_t>(scattered),
                           spec.scatterTable.begin() + static_cast<std::ptrdiff_t>(scattered + more)));
        scattered += more;
        records.push_back(scatterRecord(data));
    }

    Bytes carried;  // RLD data of the previous text record, for the next control record
    for (std::size_t i = 0; i < spec.text.size(); ++i) {
        const ModuleText& t = spec.text[i];
        const bool last = i + 1 == spec.text.size();
        const Bytes info = controlInformation(spec, t);
        // X'02' in the ID says that the record also carries RLD data, here that of the text before
        // it.
        std::uint8_t id = carried.empty() ? 0x01 : 0x03;
        // Marks the end of the module here only if no RLD follows the last text; otherwise the
        // last RLD record is marked X'0E' below. The ID becomes X'0D', or X'0F' with carried RLD.
        if (last && t.rld.empty()) id |= 0x0C;
        if (t.bytes.size() > 0xFFFF) misuse("a text record is at most 65535 bytes");
        records.push_back(controlRecord(id, t.address, static_cast<std::uint16_t>(t.bytes.size()), carried, info));
        // Must be emptied once written, or the next control record would repeat the same items.
        carried.clear();
        // Text goes out bare, with no header; its length is known only from the control record
        // just before it.
        records.push_back(t.bytes);
        const std::vector<Bytes> pieces = rldPieces(t.rld, spec.rldPerRecord);
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const bool lastPiece = k + 1 == pieces.size();
            // Only the last piece can ride, and only if it fits beside the next control
            // information. At the default limit of 236, an 8-byte piece and one 4-byte pair fit,
            // while a 236-byte piece gets its own record. `!last` also keeps text[i + 1] in range.
            if (lastPiece && !last && spec.combineRld &&
                pieces[k].size() + controlInformation(spec, spec.text[i + 1]).size() <= spec.rldPerRecord) {
                carried = pieces[k];
                break;
            }
            records.push_back(rldRecord(pieces[k], lastPiece && last ? 0x0E : 0x02));
        }
    }
    return records;
}

// Adjusts `base` to fit the spec and keeps its other fields, so a test can preset attributes.
LoadModuleStats moduleStats(const LoadModuleSpec& spec, LoadModuleStats base) {
    std::uint32_t end = 0;
    for (const Bytes& e : spec.cesd) {
        const std::uint8_t type = e[8] & 0x0F;
        // Only entries whose address and length describe storage count towards the end. In an LR
        // the length field holds the owner, and in an ER it holds flags and blanks.
        if (type != 0 && type != 4 && type != 5 && type != 13 && type != 14 && type != 15) continue;
        const std::uint32_t start = (std::uint32_t{e[9]} << 16) | (std::uint32_t{e[10]} << 8) | e[11];
        const std::uint32_t length = (std::uint32_t{e[13]} << 16) | (std::uint32_t{e[14]} << 8) | e[15];
        end = std::max(end, start + length);
    }
    for (const ModuleText& t : spec.text) end = std::max(end, t.address + static_cast<std::uint32_t>(t.bytes.size()));
    // A size of zero or more in `base` is kept, which lets a test state one that disagrees with
    // the module. Otherwise an end of X'21' is rounded up to X'28'.
    if (base.moduleSize < 0) base.moduleSize = (end + 7) & ~7u;
    if (!spec.translateTable.empty() || !spec.scatterTable.empty()) {
        base.attributes1 |= 0x04;
        base.translateTableLength = static_cast<std::uint16_t>(spec.translateTable.size());
        base.scatterTableLength = static_cast<std::uint16_t>(spec.scatterTable.size());
    }
    return base;
}

std::vector<MemberEntry> directoryEntries(const PdsImage& image) {
    std::vector<MemberEntry> out;
    // Each entry is cut to what MemberEntry can hold, and `length` records the bytes actually
    // copied.
    for (const Bytes& b : image.entries) {
        MemberEntry e;
        const std::size_t n = std::min(b.size(), e.bytes.size());
        std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n), e.bytes.begin());
        e.length = static_cast<std::uint32_t>(n);
        out.push_back(e);
    }
    return out;
}

MemberEntry directoryEntry(const PdsImage& image, std::string_view asciiName) {
    // Entries are compared in the directory's own form, 8 bytes of blank-padded EBCDIC, so PROG
    // does not match PROG1.
    const Bytes name = ebcdicPadded(asciiName, 8);
    for (const MemberEntry& e : directoryEntries(image))
        if (std::equal(name.begin(), name.end(), e.bytes.begin())) return e;
    misuse("no directory entry of that name");
}

// Needs the name twice: in the directory for the entry and in the layout for the data blocks. The
// blocks go in as laid out, and finish() gets the whole directory. The data set name passed to the
// reader is fixed, whatever the image was built with.
LoadModule readBuiltModule(const PdsImage& image, std::string_view asciiName) {
    const MemberEntry entry = directoryEntry(image, asciiName);
    for (const MemberLayout& layout : image.layout) {
        if (layout.name != asciiName) continue;
        Result<LoadModuleReader> reader = LoadModuleReader::start(entry, "USER1.LOADLIB");
        if (reader.failed()) misuse(reader.message().c_str());
        for (const Bytes& block : layout.blocks)
            if (Status s = reader.value().addRecord(ByteView(block.data(), block.size())); s.failed())
                misuse(s.message().c_str());
        Result<LoadModule> module = reader.value().finish(directoryEntries(image));
        if (module.failed()) misuse(module.message().c_str());
        return std::move(module).value();
    }
    misuse("no member data of that name");
}

// Goes through the same records, directory and image as a full library, so the statistics in the
// entry take part in the reading too.
LoadModule readBuiltModule(const LoadModuleSpec& spec, LoadModuleStats stats) {
    PdsSpec lib = loadLibrarySpec();
    lib.members = {loadModuleMember("PROG", loadModuleRecords(spec), moduleStats(spec, stats))};
    return readBuiltModule(buildPdsImage(lib), "PROG");
}

PdsSpec loadLibrarySpec(std::string dsn, std::int32_t blksize) {
    return pdsSpec(std::move(dsn), RECFM_U, 256, blksize);
}

}  // namespace opl::fixture
