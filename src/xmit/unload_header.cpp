/*
 * Reads the two records that open an IEBCOPY unload and fills the entry's type, extents and
 * directory offset from them. The file must stand just before the first record, and after a full
 * read the next record is where the directory starts. Damaged content ends in RC_DAMAGED, possibly
 * with the entry partly filled.
 */
#include "xmit/unload_header.h"

#include "common/byte_view.h"

namespace opl {

namespace {

Status failWith(const char* what) {
    return Status::failure(RC_DAMAGED, std::string("Invalid TSO TRANSMIT file data (") + what + ")");
}

}  // namespace

Status readUnloadHeader(XmitFile& file, DataSetEntry& entry) {
    if (Status read = file.readRecord(); read.failed()) return read;
    if (file.isControlRecord()) return failWith("missing IEBCOPY control record 1");
    // COPYR1: flags at 0, the ID X'CA6D0F' at 1, SMS flags at 13, tracks per cylinder at
    // 26, the control record count at 36 when the record is that long.
    const ByteView r1(file.data(), file.recordLength());
    // At least 36 bytes make the unchecked reads at offsets 0 and 13 valid. Offset 36 is not
    // covered, so the count there stays optional.
    if (r1.size() <= 35) return failWith("bad IEBCOPY R1 length");
    if (r1.u8(1) != 0xCA || r1.u8(2) != 0x6D || r1.u8(3) != 0x0F) return failWith("bad IEBCOPY R1 ID");
    const std::uint32_t tracks = r1.u16(26).value_or(0);
    if (tracks < 1 || tracks > 256) return failWith("bad IEBCOPY R1 device information");
    entry.tracksPerCylinder = static_cast<std::uint16_t>(tracks);
    if (tracks == 256) entry.type = TYPE_PDSE;
    const std::uint8_t flags = *r1.u8(0);
    // The top two bits choose the case. 0x00 keeps the type set so far unless another flag marks a
    // PDSE; 0x48 gives a PDSE that is a load library; 0x80 and 0xC0 give an unknown type, even
    // with 256 tracks.
    switch (flags & 0xC0) {
        case 0x00:
            if ((flags & 0x01) != 0 || (*r1.u8(13) & 0x08) != 0) entry.type = TYPE_PDSE;
            break;
        case 0x40:
            entry.type = TYPE_PDSE;
            if (flags & 0x08) entry.loadLibrary = true;
            break;
        default:
            entry.type = TYPE_UNKNOWN;
            break;
    }
    // For an unknown type COPYR2 stays unread, and the extents and directory offset keep their
    // earlier values.
    if (entry.type == TYPE_UNKNOWN) return Status::success();
    if (const auto count = r1.u8(36); count && *count != 0 && *count != 2)
        return failWith("bad IEBCOPY control record count");

    if (Status read = file.readRecord(); read.failed()) return read;
    if (file.isControlRecord()) return failWith("missing IEBCOPY control record 2");
    // COPYR2: the extent count, then 16 bytes per extent from offset 16, CCHH of the
    // first and last track at 6 to 13 of each.
    const ByteView r2(file.data(), file.recordLength());
    // Sixteen extents end at 16 + 16 * 16 = 272, so this size makes each extent view below valid.
    if (r2.size() != 276) return failWith("bad IEBCOPY R2 length");
    const std::uint8_t extents = *r2.u8(0);
    if (extents < 1 || extents > 16) return failWith("bad IEBCOPY R2 extents");
    entry.extentCount = extents;
    for (std::uint32_t i = 0; i < entry.extentCount; ++i) {
        const ByteView e = *r2.sub(16 + 16 * i, 16);
        const std::uint32_t firstCylinder = *e.u16(6), firstHead = *e.u16(8);
        const std::uint32_t lastCylinder = *e.u16(10), lastHead = *e.u16(12);
        // With 15 tracks per cylinder, cylinder 2 head 3 is track 33 and cylinder 4 head 0 is
        // track 60, an extent of 28 tracks.
        const std::uint32_t firstTrack = firstHead + tracks * firstCylinder;
        const std::uint32_t lastTrack = lastHead + tracks * lastCylinder;
        // A head beyond the cylinder would name a track of the next one, and a last track before
        // the first would wrap the unsigned count.
        if (firstHead >= tracks || lastHead >= tracks || firstTrack > lastTrack)
            return failWith("bad IEBCOPY R2 extent information");
        entry.extents[i] = {firstTrack, lastTrack - firstTrack + 1};
    }
    // Must directly follow the read of COPYR2, since it gives the offset of whichever record comes
    // next.
    const Result<std::int64_t> offset = file.nextRecordOffset();
    if (offset.failed()) return offset.status();
    entry.directoryOffset = offset.value();
    return Status::success();
}

}  // namespace opl
