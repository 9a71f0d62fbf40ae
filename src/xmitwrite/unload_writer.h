#pragma once
// The pieces of an IEBCOPY unload: the two unload control records, the directory blocks
// and the count fields of the member data, with the placement of blocks on the tracks of
// the disk the unload describes.
#include <cstdint>
#include <vector>

#include "xmit/xmit_file.h"

namespace opl {

using UnloadBytes = std::vector<std::uint8_t>;

// Places records on consecutive tracks: a track takes records while their cells fit and
// at most 255 of them; the next track starts again at record 1.
class TrackPlacer {
public:
    // The TTR (relative track, record) of the next record.
    std::uint32_t place(std::uint32_t keyLength, std::uint32_t dataLength);
    std::uint32_t tracksUsed() const { return record_ == 0 ? track_ : track_ + 1; }

private:
    std::uint32_t track_ = 0;
    std::uint32_t record_ = 0;
    std::uint32_t cells_ = 0;
};

struct UnloadGeometry {
    std::uint32_t firstCylinder = 1;
    std::uint32_t cylinders = 1;
    std::uint32_t trackCount() const;
};

UnloadBytes copyr1Record(std::uint32_t blksize, std::uint32_t lrecl, std::uint8_t recfm);
UnloadBytes copyr2Record(const UnloadGeometry& geometry);
// The count field of a block at relative track and record `ttr` of the one extent.
void appendCountField(UnloadBytes& out, const UnloadGeometry& geometry, std::uint32_t ttr, std::uint32_t dataLength);

// The 256-byte data of the directory blocks for entries sorted by name, the X'FF' end
// entry in the last one. Each element is a whole 276-byte unload block (count field, key).
std::vector<UnloadBytes> directoryBlocks(const std::vector<MemberEntry>& sortedEntries);

}  // namespace opl
