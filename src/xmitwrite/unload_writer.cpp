#include "xmitwrite/unload_writer.h"

#include <algorithm>

#include "common/big_endian.h"
#include "xmitwrite/transmitted_library_writer.h"

namespace opl {

namespace {

void put(UnloadBytes& out, std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t ceilDiv(std::uint32_t a, std::uint32_t b) {
    return (a + b - 1) / b;
}

}  // namespace

// The 3390 track format: a record takes a count area of 19 cells, and for its key and its
// data each, the bytes with 6 bytes per 232-byte piece and 6 more, in 34-byte cells (the
// key area 9 more). 1729 cells make a track: one block of 56664 bytes, two of 27998, 45
// directory blocks.
std::uint32_t recordCells(std::uint32_t keyLength, std::uint32_t dataLength) {
    auto area = [](std::uint32_t n) { return ceilDiv(n + 6 * ceilDiv(n + 6, 232) + 6, 34); };
    std::uint32_t cells = 19;
    if (keyLength > 0) cells += 9 + area(keyLength);
    if (dataLength > 0) cells += area(dataLength);
    return cells;
}

std::uint32_t TrackPlacer::place(std::uint32_t keyLength, std::uint32_t dataLength) {
    const std::uint32_t cells = recordCells(keyLength, dataLength);
    if (record_ == 255 || (record_ > 0 && cells_ + cells > TRACK_CELLS)) {
        ++track_;
        record_ = 0;
        cells_ = 0;
    }
    ++record_;
    cells_ += cells;
    return (track_ << 8) | record_;
}

std::uint32_t UnloadGeometry::trackCount() const {
    return cylinders * TRACKS_PER_CYLINDER;
}

UnloadBytes copyr1Record(std::uint32_t blksize, std::uint32_t lrecl, std::uint8_t recfm) {
    UnloadBytes r{0x00, 0xCA, 0x6D, 0x0F};
    put(r, 0x0200, 2);  // DSORG PO
    put(r, blksize, 2);
    put(r, lrecl, 2);
    r.insert(r.end(), {recfm, 0x00, 0x00, 0x00});  // key length, options, SMS flags
    put(r, blksize + 20, 2);                       // the unload file's block size
    // The device: a 3390's UCB type, largest block, cylinders, tracks per cylinder, track length.
    put(r, 0x3030200F, 4);
    put(r, 0x7FF8, 4);
    put(r, 1113, 2);
    put(r, TRACKS_PER_CYLINDER, 2);
    put(r, TRACK_LENGTH, 2);
    r.insert(r.end(), {0x00, 0x00, 0x00, 0x10, 0x00, 0x00});
    r.resize(52, 0);  // control record count (36) 0: no further unload control records
    return r;
}

UnloadBytes copyr2Record(const UnloadGeometry& g) {
    UnloadBytes r{1, 0, 0, 0, 0xFF, 0, 0, 0, 0x8F};
    r.resize(16, 0);
    const std::uint32_t lastCylinder = g.firstCylinder + g.cylinders - 1;
    r.insert(r.end(), {0x50, 0x00, 0x00, 0x00, 0x00, 0x00});  // extent flags, UCB, BB
    put(r, g.firstCylinder, 2);
    put(r, 0, 2);
    put(r, lastCylinder, 2);
    put(r, TRACKS_PER_CYLINDER - 1, 2);
    put(r, g.trackCount(), 2);
    r.resize(276, 0);
    return r;
}

void appendCountField(UnloadBytes& out, const UnloadGeometry& g, std::uint32_t ttr, std::uint32_t dataLength) {
    const std::uint32_t absolute = g.firstCylinder * TRACKS_PER_CYLINDER + (ttr >> 8);
    out.insert(out.end(), {0x00, 0x00, 0x00, 0x00});  // data block, extent 0, BB
    put(out, absolute / TRACKS_PER_CYLINDER, 2);
    put(out, absolute % TRACKS_PER_CYLINDER, 2);
    out.push_back(static_cast<std::uint8_t>(ttr & 0xFF));
    out.push_back(0);  // key length
    put(out, dataLength, 2);
}

std::vector<UnloadBytes> directoryBlocks(const std::vector<MemberEntry>& sortedEntries) {
    std::vector<UnloadBytes> blocks;
    UnloadBytes data;
    const std::uint8_t* key = nullptr;
    static const std::uint8_t endKey[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    auto close = [&] {
        UnloadBytes block{0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1, 0};  // key length 8, data length 256
        block.insert(block.end(), key, key + 8);
        put(block, static_cast<std::uint32_t>(data.size() + 2), 2);
        block.insert(block.end(), data.begin(), data.end());
        block.resize(276, 0);
        blocks.push_back(std::move(block));
        data.clear();
    };
    for (const MemberEntry& e : sortedEntries) {
        if (data.size() + 2 + e.length > 256) close();
        data.insert(data.end(), e.bytes.begin(), e.bytes.begin() + e.length);
        key = e.bytes.data();
    }
    if (data.size() + 2 + 12 > 256) close();
    data.insert(data.end(), endKey, endKey + 8);
    data.insert(data.end(), {0, 0, 0, 0});
    key = endKey;
    close();
    return blocks;
}

}  // namespace opl
