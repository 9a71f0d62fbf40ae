/*
 * Turns a description of a tape into the bytes of an AWS image in three stages. blockTapeFile
 * packs a file's records into data blocks, tapeBlocks puts labels and tape marks around them, and
 * writeAws cuts each item into chunks with headers. The list between the last two stages is plain
 * data that a test may alter. A description that fails one of the checks ends the process through
 * wrongDescription, so a mistake in a fixture does not pass for a result.
 */
#include "tape_builder.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace opl::fixture {

namespace {

[[noreturn]] void wrongDescription(const std::string& what) {
    std::fprintf(stderr, "tape_builder: %s\n", what.c_str());
    std::abort();
}

// Pads with zeros on the left, so digits(7, 4) is "0007". A longer number aborts, since it would
// spill into the next label field.
std::string digits(std::uint64_t value, int width) {
    std::string text = std::to_string(value);
    if (text.size() > static_cast<std::size_t>(width)) wrongDescription("number too long for its label field: " + text);
    return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

// An 80-byte label from the text of its fields at their offsets.
Bytes label(const std::vector<std::pair<std::size_t, std::string>>& fields) {
    std::string text(80, ' ');
    // Each value overwrites as many columns as it has characters, so a later field in the list
    // wins where two overlap. A value that runs past column 80 lengthens the text, and the cut
    // below brings it back to 80.
    for (const auto& [offset, value] : fields) text.replace(offset, value.size(), value);
    return ebcdic(text.substr(0, 80));
}

// Only the low 16 bits are written, low byte first: 0x1234 becomes 34 12. Lengths passed here must
// not exceed 65535.
void putLittleEndian(Bytes& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Block, record and segment descriptors share this layout: a big-endian length, a code and a zero.
// The length must already include these 4 bytes, so an 80-byte record is passed as 84 and gives 00
// 54 00 00.
Bytes descriptor(std::size_t length, std::uint8_t code) {
    return {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF), code, 0};
}

std::vector<Bytes> blockFixed(const TapeFileSpec& file) {
    std::vector<Bytes> blocks;
    // With BLKSIZE 800 and LRECL 80 a block takes 10 records; unblocked files take one record per
    // block whatever BLKSIZE says.
    const std::size_t perBlock = file.blocked ? file.blksize / file.lrecl : 1;
    if (perBlock == 0) wrongDescription("BLKSIZE below LRECL");
    Bytes block;
    for (const Bytes& record : file.records) {
        if (record.size() != file.lrecl) wrongDescription("F record not of LRECL bytes");
        block.insert(block.end(), record.begin(), record.end());
        if (block.size() == perBlock * file.lrecl) blocks.push_back(std::exchange(block, {}));
    }
    // The last block may be short: 23 records at 10 per block give blocks of 10, 10 and 3.
    if (!block.empty()) blocks.push_back(block);
    return blocks;
}

std::vector<Bytes> blockVariable(const TapeFileSpec& file) {
    std::vector<Bytes> blocks;
    Bytes block;
    // `block` holds no block descriptor while it fills, so the size checks below add 4 for it.
    // Flushing an empty block does nothing, which lets callers flush freely without making empty
    // blocks.
    auto flush = [&] {
        if (block.empty()) return;
        Bytes bdw = descriptor(block.size() + 4, 0);
        block.insert(block.begin(), bdw.begin(), bdw.end());
        blocks.push_back(std::exchange(block, {}));
    };
    for (const Bytes& record : file.records) {
        if (!file.spanned) {
            if (record.size() + 4 > file.lrecl || record.size() + 8 > file.blksize) wrongDescription("V record too long");
            // The 8 bytes are the record's descriptor and the block's. With BLKSIZE 100 and
            // 40-byte records, the second fits (44 + 40 + 8 = 92) and the third starts a new block
            // (88 + 40 + 8 = 136).
            if (!file.blocked || block.size() + record.size() + 8 > file.blksize) flush();
            Bytes rdw = descriptor(record.size() + 4, 0);
            block.insert(block.end(), rdw.begin(), rdw.end());
            block.insert(block.end(), record.begin(), record.end());
            continue;
        }
        // Spanned: what does not fit the block goes on in the next one (1 first, 3 middle, 2 last).
        std::size_t done = 0;
        bool first = true;
        // The body runs at least once, so an empty record still gets a segment, with code 0.
        // BLKSIZE must be at least 9 to leave room for a data byte after both descriptors. A
        // 30-byte record at BLKSIZE 20 becomes segments of 12, 12 and 6 bytes with codes 1, 3 and
        // 2.
        do {
            std::size_t room = file.blksize - 4 - block.size();
            // A segment needs 4 bytes of descriptor and at least one of data; with less room it
            // starts in a new block.
            if (room < 5) {
                flush();
                room = file.blksize - 8;
            } else {
                room -= 4;
            }
            const std::size_t left = record.size() - done;
            const std::size_t take = std::min(left, room);
            const std::uint8_t code = take == left ? (first ? 0 : 2) : (first ? 1 : 3);
            Bytes sdw = descriptor(take + 4, code);
            block.insert(block.end(), sdw.begin(), sdw.end());
            block.insert(block.end(), record.begin() + static_cast<std::ptrdiff_t>(done),
                         record.begin() + static_cast<std::ptrdiff_t>(done + take));
            done += take;
            first = false;
            if (done < record.size()) flush();
        } while (done < record.size());
        // Without blocking, the next record may not share the block that holds this one's last
        // segment.
        if (!file.blocked) flush();
    }
    flush();
    return blocks;
}

}  // namespace

TapeFileSpec tapeFile(std::string dsn, std::string_view recfm, std::uint32_t lrecl, std::uint32_t blksize,
                      std::vector<Bytes> records) {
    TapeFileSpec file;
    file.dsn = std::move(dsn);
    // The first letter is taken unchecked; blockTapeFile handles whatever is neither F nor V as U.
    file.recordFormat = recfm.empty() ? 'U' : recfm[0];
    file.blocked = recfm.find('B') != std::string_view::npos;
    file.spanned = recfm.find('S') != std::string_view::npos;
    file.lrecl = lrecl;
    file.blksize = blksize;
    file.records = std::move(records);
    return file;
}

std::vector<Bytes> unloadRecords(const PdsSpec& pds) {
    std::vector<Bytes> records;
    for (const LogicalRecord& record : pdsDataSet(pds).data) records.push_back(record.data);
    return records;
}

TapeFileSpec unloadTapeFile(const PdsSpec& pds, std::uint32_t blksize) {
    std::vector<Bytes> records = unloadRecords(pds);
    std::uint32_t lrecl = blksize - 4;
    // LRECL starts at the block size less 4 and grows to the longest record plus its descriptor:
    // 3216 for BLKSIZE 3220, but 4004 if a record has 4000 bytes. Spanning lets such a record
    // exceed the block.
    for (const Bytes& record : records) lrecl = std::max(lrecl, static_cast<std::uint32_t>(record.size() + 4));
    return tapeFile(pds.dsn, "VS", lrecl, blksize, std::move(records));
}

TapeFileSpec transmittedTapeFile(std::string dsn, const Bytes& xmit, std::uint32_t blksize) {
    if (xmit.size() % 80 != 0) wrongDescription("transmitted file not in whole cards");
    std::vector<Bytes> cards;
    for (std::size_t at = 0; at < xmit.size(); at += 80)
        cards.emplace_back(xmit.begin() + static_cast<std::ptrdiff_t>(at), xmit.begin() + static_cast<std::ptrdiff_t>(at + 80));
    return tapeFile(std::move(dsn), "FB", 80, blksize, std::move(cards));
}

std::vector<Bytes> blockTapeFile(const TapeFileSpec& file) {
    // Given blocks take precedence, and the records are then ignored along with the length checks.
    if (!file.blocks.empty()) return file.blocks;
    switch (file.recordFormat) {
        case 'F': return blockFixed(file);
        case 'V': return blockVariable(file);
        // Undefined format: each record is a block of its own, unchanged.
        default: return file.records;
    }
}

Bytes vol1Label(const TapeSpec& tape) { return label({{0, "VOL1"}, {4, tape.volser}, {41, tape.owner}}); }

Bytes dataSetLabel1(const char* id, const TapeSpec& tape, const TapeFileSpec& file, std::uint32_t sequence,
                    std::uint64_t blockCount) {
    // The end of a long name is kept: "USER1.TEST.SOURCE.LIB" becomes "1.TEST.SOURCE.LIB".
    const std::string name = file.dsn.size() > 17 ? file.dsn.substr(file.dsn.size() - 17) : file.dsn;
    return label({{0, id}, {4, name}, {21, tape.volser}, {27, "0001"}, {31, digits(sequence, 4)}, {35, "    "},
                  {41, file.created}, {47, " 00000"}, {53, "0"}, {54, digits(blockCount, 6)}, {60, "IBM OS/VS 370"}});
}

Bytes dataSetLabel2(const char* id, const TapeFileSpec& file) {
    // R stands for blocked and spanned together, as one column has to carry both attributes.
    const char attribute = file.blocked && file.spanned ? 'R' : file.blocked ? 'B' : file.spanned ? 'S' : ' ';
    return label({{0, id}, {4, std::string(1, file.recordFormat)}, {5, digits(file.blksize, 5)},
                  {10, digits(file.lrecl, 5)}, {15, "3"}, {16, "0"}, {17, "PELMOR  /TAPE    "}, {38, std::string(1, attribute)}});
}

// A labeled tape with one file of one block gives ten items: VOL1, HDR1, HDR2, mark, data, mark,
// EOF1, EOF2, mark, mark. Tests that index into the list depend on this order.
std::vector<TapeBlock> tapeBlocks(const TapeSpec& tape) {
    std::vector<TapeBlock> items;
    auto block = [&](Bytes data) { items.push_back({std::move(data), false, 0}); };
    auto mark = [&] { items.push_back({{}, true, 0}); };
    if (tape.labeled) block(vol1Label(tape));
    std::uint32_t sequence = 0;
    for (const TapeFileSpec& file : tape.files) {
        ++sequence;
        const std::vector<Bytes> blocks = blockTapeFile(file);
        // A count of zero or more goes into EOF1 as given, even when it disagrees with the blocks
        // written.
        const std::uint64_t count = file.eof1BlockCount >= 0 ? static_cast<std::uint64_t>(file.eof1BlockCount) : blocks.size();
        if (tape.labeled) {
            block(dataSetLabel1("HDR1", tape, file, sequence, 0));
            block(dataSetLabel2("HDR2", file));
            mark();
        }
        for (const Bytes& data : blocks) block(data);
        mark();
        if (tape.labeled) {
            block(dataSetLabel1("EOF1", tape, file, sequence, count));
            block(dataSetLabel2("EOF2", file));
            mark();
        }
    }
    // The end of the tape: a second tape mark after the last file's own.
    mark();
    return items;
}

Bytes writeAws(const std::vector<TapeBlock>& blocks, const AwsOptions& options) {
    Bytes out;
    std::size_t previous = 0;
    // Writes the 6-byte chunk header, which holds this chunk's length and that of the one before.
    // `previous` changes only after both are out.
    auto header = [&](std::size_t length, std::uint8_t flags) {
        putLittleEndian(out, length);
        putLittleEndian(out, previous);
        out.push_back(flags);
        out.push_back(0);
        previous = length;
    };
    for (const TapeBlock& item : blocks) {
        if (item.tapeMark) {
            header(0, 0x40);
            previous = 0;
            continue;
        }
        std::size_t at = 0;
        // An empty block still gets one chunk. maxChunk must be at least 1, or `at` would not
        // advance. At 4096, a stored block of 10000 bytes gives chunks of 4096, 4096 and 1808 with
        // flags 0x80, 0 and 0x20; a block that fits one chunk gets 0xA0.
        do {
            const std::size_t take = std::min(options.maxChunk, item.data.size() - at);
            std::uint8_t flags = item.compression;
            if (at == 0) flags |= 0x80;
            if (at + take == item.data.size()) flags |= 0x20;
            header(take, flags);
            out.insert(out.end(), item.data.begin() + static_cast<std::ptrdiff_t>(at),
                       item.data.begin() + static_cast<std::ptrdiff_t>(at + take));
            at += take;
        } while (at < item.data.size());
    }
    return out;
}

Bytes buildAwsTape(const TapeSpec& tape, const AwsOptions& options) { return writeAws(tapeBlocks(tape), options); }

bool haveHerculesTapeTools() {
    // Only looks the three names up in the shell without starting the tools; one missing name
    // makes the result false.
    return std::system("command -v hetmap >/dev/null 2>&1 && command -v hetget >/dev/null 2>&1 && "
                       "command -v hetupd >/dev/null 2>&1") == 0;
}

}  // namespace opl::fixture
