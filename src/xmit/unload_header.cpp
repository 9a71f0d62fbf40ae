#include "xmit/unload_header.h"

#include "common/big_endian.h"

namespace opl {

namespace {

bool failWith(XmitFile& file, const char* what) {
    file.message = std::string("Invalid TSO TRANSMIT file data (") + what + ")";
    return false;
}

}  // namespace

bool readUnloadHeader(XmitFile& file, DataSetEntry& entry) {
    if (readLogicalRecord(file) != 0) return false;
    if (file.isControlRecord()) return failWith(file, "missing IEBCOPY control record 1");
    if (file.recordLength <= 35) return failWith(file, "bad IEBCOPY R1 length");
    const std::uint8_t* r1 = file.data();
    if (r1[1] != 0xCA || r1[2] != 0x6D || r1[3] != 0x0F) return failWith(file, "bad IEBCOPY R1 ID");
    const std::uint32_t tracks = getBE16(r1 + 26);
    if (tracks < 1 || tracks > 256) return failWith(file, "bad IEBCOPY R1 device information");
    entry.tracksPerCylinder = static_cast<std::uint16_t>(tracks);
    if (tracks == 256) entry.type = TYPE_PDSE;
    const std::uint8_t flags = r1[0];
    switch (flags & 0xC0) {
        case 0x00:
            if ((flags & 0x01) != 0 || (r1[13] & 0x08) != 0) entry.type = TYPE_PDSE;
            break;
        case 0x40:
            entry.type = TYPE_PDSE;
            if (flags & 0x08) entry.loadLibrary = true;
            break;
        default:
            entry.type = TYPE_UNKNOWN;
            break;
    }
    if (entry.type == TYPE_UNKNOWN) return true;
    if (file.recordLength > 36 && r1[36] != 0 && r1[36] != 2)
        return failWith(file, "bad IEBCOPY control record count");

    if (readLogicalRecord(file) != 0) return false;
    if (file.isControlRecord()) return failWith(file, "missing IEBCOPY control record 2");
    if (file.recordLength != 276) return failWith(file, "bad IEBCOPY R2 length");
    const std::uint8_t* r2 = file.data();
    if (r2[0] < 1 || r2[0] > 16) return failWith(file, "bad IEBCOPY R2 extents");
    entry.extentCount = r2[0];
    for (std::uint32_t i = 0; i < entry.extentCount; ++i) {
        const std::uint8_t* e = r2 + 16 + 16 * i;
        const std::uint32_t firstCylinder = getBE16(e + 6), firstHead = getBE16(e + 8);
        const std::uint32_t lastCylinder = getBE16(e + 10), lastHead = getBE16(e + 12);
        const std::uint32_t firstTrack = firstHead + tracks * firstCylinder;
        const std::uint32_t lastTrack = lastHead + tracks * lastCylinder;
        if (firstHead >= tracks || lastHead >= tracks || firstTrack > lastTrack)
            return failWith(file, "bad IEBCOPY R2 extent information");
        entry.extents[i] = {firstTrack, lastTrack - firstTrack + 1};
    }
    return nextRecordOffset(file, entry.directoryOffset);
}

}  // namespace opl
