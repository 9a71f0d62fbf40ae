#pragma once
// Writes a partitioned data set as a transmitted file, the counterpart of the reader in
// xmit/: what TSO TRANSMIT makes of a library, an IEBCOPY unload behind its control records.
//
//   INMR01        origin and target node and user, time stamp, one file
//   INMR02        IEBCOPY: size, DSORG X'0200', LRECL, BLKSIZE, RECFM, directory blocks, name
//   INMR02        INMCOPY: the unload file, DSORG X'4000', RECFM VS, LRECL BLKSIZE + 16
//   INMR03
//   COPYR1        52 bytes: the data set's attributes and a 3390 (15 tracks per cylinder)
//   COPYR2        one extent of whole cylinders from cylinder 1
//   directory     the blocks in use in one logical record (entries sorted by name, the
//                 X'FF' end entry), then 12 zero bytes
//   member data   each block behind its count field, the member closed by an end-of-file
//                 count field; units packed into logical records of at most BLKSIZE + 12
//                 bytes, a member starting a new one
//   INMR06, and the last card padded with X'40'
//
// The blocks are placed on the tracks of a 3390 as the disk would hold them: the directory
// from record 1 of track 0 with its end of file behind it, then the members in the order
// given. The TTRs in the directory entries come from that placement.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "output/record_sink.h"
#include "xmit/xmit_file.h"

namespace opl {

struct LibraryDescription {
    std::string dsn;              // qualifiers joined with "."; at most 44 characters
    std::uint8_t recfm = 0xC0;    // the RECFM byte; X'C0' is U
    std::uint8_t recfmFlags = 0;  // INMRECFM's second byte: X'02' for V records carried without RDW
    std::uint32_t lrecl = 0;
    std::uint32_t blksize = 6144;  // 1 to 32760; no block may be longer
    std::uint32_t directoryBlocks = 0;  // allocated directory blocks; 0: those in use and 5 more
    std::string fromNode = "PELMOR", fromUser = "OBR";
    std::string toNode = "PELMOR", toUser = "OBR";
    std::string timeStamp;  // yyyymmddhhmmss; empty: the current local time
};

// A RECFM U library as the linkage editor's libraries are transmitted (LRECL 256).
LibraryDescription loadLibraryDescription(std::string dsn, std::uint32_t blksize = 6144);

// A user-data field of the directory entries that takes the TTR of one of the member's
// blocks (a load module's first text record, for instance).
struct BlockTtrField {
    std::size_t block = 0;
    std::size_t offset = 0;  // offset in the entry (12 or more), 3 bytes
};

struct LibraryMember {
    MemberEntry entry;                // name, indicator and user data; the TTR is filled in
    std::vector<MemberEntry> aliases;  // likewise; they take the member's TTR
    // The blocks, held here; or, when `source` is set, handed by it to the sink one record
    // each, in order, twice (to place them on the tracks, then to write them) and the same
    // both times, so that a big member is never held whole in memory.
    std::vector<std::vector<std::uint8_t>> blocks;
    std::function<Status(RecordSink&)> source;
    // When set, the first pass takes the blocks' lengths from here instead of from
    // `source`, which then hands its blocks only once: for blocks whose lengths follow
    // from less than reading them (F records: their count).
    std::function<Result<std::vector<std::uint32_t>>()> blockLengths;
    std::vector<BlockTtrField> ttrFields;  // applied to the entry and to every alias
    // Called once the first pass over the blocks is done, before the directory is built:
    // a source that learns the entry's user data while it reads (ISPF line counts) puts
    // it in here, so the files are read twice, never held.
    std::function<void(MemberEntry&)> completeEntry;
};

// The 3390 geometry the unload describes.
inline constexpr std::uint32_t TRACKS_PER_CYLINDER = 15;
inline constexpr std::uint32_t TRACK_LENGTH = 58786;
inline constexpr std::uint32_t TRACK_CELLS = 1729;
// Cells of 34 bytes that one record takes on a 3390 track.
std::uint32_t recordCells(std::uint32_t keyLength, std::uint32_t dataLength);

class SegmentWriter;
struct LibraryLayout;

// A library checked and laid out on the tracks (the first pass over every member), ready
// to be written as one data set of a transmitted file.
class PreparedLibrary {
public:
    // Fails with severity 12 and a message for a description the format cannot carry.
    [[nodiscard]] static Result<PreparedLibrary> prepare(const LibraryDescription& description,
                                                         const std::vector<LibraryMember>& members);
    PreparedLibrary(PreparedLibrary&&) noexcept;
    ~PreparedLibrary();

    // The INMR02 records (IEBCOPY, then INMCOPY) of data set `fileNumber`.
    [[nodiscard]] Status writeInmr02Group(SegmentWriter& out, std::uint32_t fileNumber) const;
    // INMR03 and the unload: the second pass over every member.
    [[nodiscard]] Status writeData(SegmentWriter& out) const;
    std::size_t memberCount() const;

private:
    PreparedLibrary(const LibraryDescription& description, const std::vector<LibraryMember>& members,
                    std::unique_ptr<LibraryLayout> layout);
    const LibraryDescription* d_;
    const std::vector<LibraryMember>* members_;
    std::unique_ptr<LibraryLayout> layout_;
};

// Writes the library to `path` through a temporary file in the same folder, renamed over
// the target only when complete. Fails with severity 12 and a message for a description
// the format cannot carry (no name, a block longer than BLKSIZE, a name used twice, ...)
// and for a file that cannot be written; the target is then left as it was.
[[nodiscard]] Status writeTransmittedLibrary(const std::string& path, const LibraryDescription& description,
                                             const std::vector<LibraryMember>& members);

}  // namespace opl
