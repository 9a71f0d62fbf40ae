#pragma once
// Writes a LoadModule as the records of a load module, laid out the way the MVS linkage
// editor lays them out, together with the member's directory entry and its alias entries.
//
// Record sequence:
//   SYM records (only when the model holds SYM cards), three 80-byte cards at most each
//   CESD records, 15 entries each; ESDIDs run on from 1 (gaps become null entries); the
//     flag X'80' in byte 1 is always set, so that byte 12 of section entries is kept
//   IDR subtype 1 (251 bytes, zero data), subtype 2 (linkage editor data), subtype 4
//     (translator data, cut into 256-byte records), subtype 8 (IDENTIFY data)
//   for each text record: a control record announcing it (X'01', or X'03' when it also
//     carries the RLD of the text record before it), the text record; the RLD of the last
//     text record goes into X'02' records and the module ends with X'0E', or, when the
//     last text record has no RLD, its control record is X'0D' or X'0F'
//
// Text records: whole sections (length rounded up to 8) packed greedily up to the text
// limit, which is the block size rounded down to a multiple of 8; a section longer than the
// limit is cut into pieces of exactly the limit and the next section starts a new record.
// Commons and sections of length 0 have no text. RLD records carry at most 236 bytes of
// RLD data; the RLD of a text record follows it, and a group that does not fit continues
// in the next record under a repeated R/P pair.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "common/byte_view.h"
#include "common/result.h"
#include "loadmod/load_module.h"
#include "xmit/xmit_file.h"
#include "xmitwrite/transmitted_library_writer.h"

namespace opl {

// The records of one member of a load library and its directory entries. The TTRs in the
// entries are zero until the library writer places the blocks on tracks: bytes 8-10 take
// the TTR of records[0], bytes 12-14 that of records[firstTextRecord].
struct LoadModuleImage {
    std::vector<std::vector<std::uint8_t>> records;  // one block each
    std::size_t firstTextRecord = 0;
    MemberEntry entry;                     // the main entry (indicator X'2C' and the like)
    std::vector<MemberEntry> aliasEntries;  // one per alias, in the model's order
};

// Identification of this binder in the linkage editor IDR.
inline constexpr char LINK_EDIT_PROGRAM[] = "PELMOROBR";  // blank-padded to 10 bytes
inline constexpr std::uint8_t LINK_EDIT_VERSION = 0x03;
inline constexpr std::uint8_t LINK_EDIT_MODIFICATION = 0x00;

// The 19-byte linkage editor IDR data naming this binder, dated `when` (local time as the
// caller broke it down): program (10), version, modification, date X'yydddF', time
// X'0hhmmssF'.
std::array<std::uint8_t, 19> linkEditIdrData(const std::tm& when);

// The text limit the writer uses for a block size: rounded down to a multiple of 8.
std::uint32_t textRecordLimit(std::uint32_t blockSize);

// The records and directory entries of `module`.
//
// From the model it takes: the CESD entries (raw bytes with type, name and byte 12;
// address, length and owner from the fields), their RLD items, translator and IDENTIFY
// data; the text at the sections' addresses; the SYM data; the linkage editor IDR (when
// linkEditIdrLength is 15 or 19; otherwise one naming this binder with the current date
// and time); the attributes (module size, entry point, AMODE, RMODE, reentrant, reusable,
// refreshable, test, only loadable, not executable, not editable, page alignment, SSI and
// authorization code when present: set acPresent for an entry like the linkage editor's);
// the member name from bytes 0-7 of directoryEntry; and for each alias, the name from bytes
// 0-7 of its entry and its entry point from bytes 27-29 when the entry reaches that far.
//
// blockSize: the library's block size, 1024 to 32760; no record is longer.
// Fails (severity 12, the message says why) on what a load module cannot carry: an overlay,
// scatter-format or program-object module, ESDIDs 0 or used twice, a section outside the
// module size or the text, an RLD item outside the text of its section, a P pointer that
// is no section, IDENTIFY data on a non-SD or translator data on an LR.
//
// The records are made one at a time for a sink, as often as asked, so that a module is
// never held twice: the text records are views of the module's text. The module must
// outlive this object and stay unchanged.
class LoadModuleRecords {
public:
    [[nodiscard]] static Result<LoadModuleRecords> prepare(const LoadModule& module, std::uint32_t blockSize);

    // Hands every record to `sink`, in order; the same records each time.
    [[nodiscard]] Status emit(RecordSink& sink) const;
    std::size_t firstTextRecord() const;
    const MemberEntry& entry() const;                     // as in LoadModuleImage
    const std::vector<MemberEntry>& aliasEntries() const;
    // The member of a load library whose blocks these records are, handed over as the
    // library is written (these records, moved or not, must outlive the writing); the TTR
    // of the first text record goes in bytes 12-14 of the entry and of every alias.
    LibraryMember libraryMember() const;

    LoadModuleRecords(LoadModuleRecords&&) noexcept;
    LoadModuleRecords& operator=(LoadModuleRecords&&) noexcept;
    ~LoadModuleRecords();

private:
    class Writer;
    explicit LoadModuleRecords(std::unique_ptr<Writer> writer);
    std::unique_ptr<Writer> writer_;
};

// All records of `module` collected in memory (for small modules and the tests).
[[nodiscard]] Result<LoadModuleImage> writeLoadModuleRecords(const LoadModule& module, std::uint32_t blockSize);

// The member of a load library that carries the image: its records as blocks, and the TTR
// of the first text record in bytes 12-14 of the entry and of every alias.
LibraryMember libraryMember(LoadModuleImage image);

}  // namespace opl
