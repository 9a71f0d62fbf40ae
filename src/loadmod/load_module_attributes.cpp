/*
 * Decodes a member's directory entry into load module attributes. Flags and sizes come from fixed
 * offsets; the optional sections behind them have no fixed place, so a running offset steps over
 * each one that is present. Short entries do not fail: absent bytes read as zero, and a section
 * cut off is reported through sectionsMissing.
 */
#include "loadmod/load_module_attributes.h"

#include <algorithm>

#include "common/byte_view.h"

namespace opl {

namespace {

// The entry as far as its own length field and the stored bytes back it up; a byte
// beyond that counts as zero.
struct EntryBytes {
    ByteView bytes;

    explicit EntryBytes(const MemberEntry& e) {
        // The user data follows 12 fixed bytes, so an announced length of 24 ends the entry at 36
        // even if 40 bytes are stored.
        const std::uint32_t announced = 12 + e.userDataLength();
        const std::size_t n = std::min<std::size_t>({e.length, announced, MemberEntry::MAX_LENGTH});
        bytes = ByteView(e.bytes.data(), n);
    }
    bool has(std::uint32_t offset, std::uint32_t width) const { return bytes.has(offset, width); }
    std::uint8_t at(std::uint32_t offset) const { return bytes.u8(offset).value_or(0); }
    // A field cut short by the entry's end keeps the bytes it has.
    std::uint32_t be(std::uint32_t offset, std::uint32_t width) const {
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < width; ++i) v = (v << 8) | at(offset + i);
        return v;
    }
};

}  // namespace

LoadModuleAttributes decodeLoadModuleAttributes(const MemberEntry& memberEntry) {
    const EntryBytes e(memberEntry);
    LoadModuleAttributes a;
    const std::uint8_t attributes1 = e.at(20), attributes2 = e.at(21), flags1 = e.at(30), flags2 = e.at(31);
    a.reentrant = (attributes1 & 0x80) != 0;
    a.reusable = (attributes1 & 0x40) != 0;
    a.overlay = (attributes1 & 0x20) != 0;
    a.test = (attributes1 & 0x10) != 0;
    a.onlyLoadable = (attributes1 & 0x08) != 0;
    a.scatter = (attributes1 & 0x04) != 0;
    // This bit is tested inverted, so an entry too short to hold byte 20 counts as not executable.
    a.notExecutable = (attributes1 & 0x02) == 0;
    a.notEditable = (attributes2 & 0x08) != 0;
    a.refreshable = (attributes2 & 0x01) != 0;
    a.moduleSize = e.be(22, 3);
    a.entryPoint = e.be(27, 3);
    a.pageAlign = (flags1 & 0x20) != 0;
    a.ssiPresent = (flags1 & 0x10) != 0;
    a.acPresent = (flags1 & 0x08) != 0;
    a.programObject = (flags1 & 0x04) != 0;
    a.rmodeAny = (flags2 & 0x10) != 0;
    a.amode = flags2 & 0x03;

    std::uint32_t offset = 33;
    if (a.scatter) {
        if (!e.has(33, 8)) a.sectionsMissing = true;
        a.scatterTableLength = e.bytes.u16(33).value_or(0);
        a.translateTableLength = e.bytes.u16(35).value_or(0);
        offset = 41;
    }
    // The alias bytes shift what follows: without scatter, the SSI is at 44 for an alias and,
    // after rounding 33 up, at 34 otherwise.
    if ((a.ssiPresent || a.acPresent) && memberEntry.isAlias()) offset += 11;
    if (a.ssiPresent) {
        offset += offset & 1;
        if (e.has(offset, 4)) {
            for (std::uint32_t i = 0; i < 4; ++i) a.ssi[i] = e.at(offset + i);
        } else {
            // Clearing the flag keeps ssiPresent true only when ssi was filled; the offset still
            // advances, so the authorization code is not read from the SSI's place.
            a.ssiPresent = false;
            a.sectionsMissing = true;
        }
        offset += 4;
    }
    if (a.acPresent) {
        if (e.has(offset, 2)) {
            a.authorizationCode = e.at(offset + 1);
        } else {
            a.acPresent = false;
            a.sectionsMissing = true;
        }
    }
    return a;
}

}  // namespace opl
