#pragma once
// Partitioned data sets as an IEBCOPY unload carries them, for tests.
//
// A PdsSpec describes the library: its attributes and members (records or raw blocks,
// ISPF statistics, load-module attributes or raw user data, aliases). buildPdsImage
// lays it out the way IEBCOPY on z/OS does and returns the pieces, which a test may
// damage before pdsDataSet turns them into a DataSetSpec for xmit_builder.h:
//
//   INMR02 group   IEBCOPY (DSORG X'0200', RECFM, LRECL, BLKSIZE, DSNAME), [AMSCIPHR],
//                  INMCOPY (DSORG X'4000', RECFM X'4802', LRECL = BLKSIZE + 16)
//   COPYR1         52 (or 56) bytes: unload flags, X'CA6D0F', DSORG, BLKSIZE, LRECL, RECFM,
//                  SMS flags at 13, a 3390 device description with tracks per cylinder at 26,
//                  the control record count at 36
//   COPYR2         276 bytes: extent count, then 16 bytes per extent (CC HH CC HH at 6-13,
//                  number of tracks at 14)
//   directory      276-byte blocks (count field X'000000000000000000080100', key = last
//                  name of the block, 256 data bytes with bytes in use first), entries
//                  sorted by their EBCDIC names, the X'FF' end entry in the last block,
//                  then 12 zero bytes; by default all in one logical record
//   member data    each block behind a 12-byte count field (F=0, M = extent, CCHH of the
//                  track, R, KL=0, DL), each member closed by a count field with DL=0 that
//                  takes the next record number. Units are packed greedily into logical
//                  records of at most BLKSIZE + 12 bytes, which gives one record per full
//                  block with the last block sharing its record with the end-of-file count
//                  field, and several small blocks per record in load libraries, as the
//                  real unloads show. Members follow in the order of `members`.
//
// Disk layout: relative track 0 holds the directory blocks as records 1 to n, the member
// data follows from record n + 1. A track takes blocks up to `trackCapacity` bytes of
// data (count fields and gaps are not modelled) and at most 255 records; then the next
// track starts at record 1. Relative tracks map to CCHH through the extents, so the
// count fields and the TTRs in the directory agree (TT = track within the data set, R).
// When the data needs more tracks than the given extents hold, the last extent is
// treated as longer (so damaged extent tables still produce a file).
//
// Blocking of `records`: F one record per block, FB as many whole records of exactly
// LRECL bytes (short records are padded with X'40') as BLKSIZE holds; V one record per
// block, VB as many as fit, each block with its BDW and each record with its RDW; VS and
// VBS records that do not fit are cut into segments (codes 1 first, 3 middle, 2 last); U each record is one
// block. A record that cannot be blocked (longer than LRECL, or than BLKSIZE allows) stops
// the test program: the description itself is wrong. Members given as `blocks` are stored
// as they stand, so any block content (a bad BDW, RDW, packed data) can be written.
//
// A few lines make a library:
//
//   PdsSpec pds = pdsSpec("USER1.JCL");   // FB 80 3120
//   pds.members = {textMember("ALPHA", {"//ALPHA JOB", "//S1 EXEC PGM=IEFBR14"}, IspfStats{}),
//                  textMember("BETA", {"HELLO"})};
//   pds.members[0].aliases = {{"ALPHA2"}};
//   writeFile(path, buildPdsXmit(pds));
//
// and damage goes through the image:
//
//   PdsImage image = buildPdsImage(pds);
//   putField(image.copyr1, 26, 0, 2);              // tracks per cylinder 0
//   image.directoryBlocks[0][20 + 1] = 0x0B;       // bytes in use 11
//   writeFile(path, buildPdsXmit(pds, image));
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xmit_builder.h"

namespace opl::fixture {

// ISPF statistics: 15 halfwords of user data (14 leaves out the last two reserved bytes).
struct IspfStats {
    std::uint8_t version = 1;
    std::uint8_t modification = 0;
    std::uint8_t flags = 0;
    std::uint8_t seconds = 0;
    std::uint32_t created = 0x0124031F;  // packed decimal 0CYYDDDF
    std::uint32_t changed = 0x0124032F;
    std::uint8_t hour = 0x12;    // packed decimal
    std::uint8_t minute = 0x34;  // packed decimal
    std::int32_t currentLines = -1;  // -1: the member's record count
    std::int32_t initialLines = -1;  // -1: the member's record count
    std::uint16_t modifiedLines = 0;
    std::string user = "USER1";  // blank-padded to 8
    std::uint8_t halfwords = 15;
};

// Load-module directory attributes (user data offsets counted from the entry's first byte).
struct LoadModuleStats {
    std::uint8_t attributes1 = 0x02;  // 20: X'80' RN, X'40' RU, X'20' OV, X'10' TS, X'08' OL, X'04' SC, X'02' EXEC
    std::uint8_t attributes2 = 0x00;  // 21: X'08' NOEDIT, X'01' RF
    std::int64_t moduleSize = -1;     // 22-24; -1: the total length of the text blocks
    std::uint32_t entryPoint = 0;     // 27-29
    std::uint8_t flags1 = 0x80;       // 30; X'08' and X'10' follow authorizationCode and ssi
    std::uint8_t amode = 0;           // 31, low bits: 0 = 24, 1 = 64, 2 = 31, 3 = ANY
    bool rmodeAny = false;            // 31, X'10'
    bool programObject = false;       // 30, X'04'
    std::optional<std::uint8_t> authorizationCode = 0;  // 30 X'08' and the APF section
    std::optional<std::array<std::uint8_t, 4>> ssi;     // 30 X'10' and the SSI section
    std::uint16_t scatterTableLength = 0;    // 33-34, with attributes1 X'04'
    std::uint16_t translateTableLength = 0;  // 35-36, with attributes1 X'04'
    // Index of the block whose TTR goes to bytes 12-14; -1: the block after the first
    // control record (ID X'01', X'03', X'0D' or X'0F').
    std::int32_t firstTextBlock = -1;
};

struct PdsAlias {
    PdsAlias() = default;
    PdsAlias(std::string aliasName, std::uint32_t aliasEntryPoint = 0)  // NOLINT: {"NAME"} reads well
        : name(std::move(aliasName)), entryPoint(aliasEntryPoint) {}
    std::string name;
    std::uint32_t entryPoint = 0;     // load modules: the alias's own entry point
    std::optional<Bytes> userData;    // default: the main member's, with the alias section
};

struct PdsMember {
    std::string name;
    std::vector<Bytes> records;  // data records, blocked by the data set's RECFM
    std::vector<Bytes> blocks;   // or blocks as stored; used when not empty
    std::optional<IspfStats> ispf;
    std::optional<LoadModuleStats> loadModule;
    std::optional<Bytes> userData;  // raw user data, even length, at most 62 bytes
    std::vector<PdsAlias> aliases;
};

// A directory entry written as given, with no member data behind it (an alias whose
// main member is missing, a damaged indicator).
struct RawDirectoryEntry {
    std::string name;
    std::uint32_t ttr = 0;
    bool alias = false;
    Bytes userData;
    std::optional<std::uint8_t> indicator;  // default: X'80' for an alias | halfwords
};

struct PdsExtent {
    std::uint16_t firstCylinder = 0, firstHead = 0, lastCylinder = 0, lastHead = 0;
};

struct PdsSpec {
    std::string dsn = "USER1.SOURCE";
    std::uint8_t recfm = RECFM_F | RECFM_B;
    std::int32_t lrecl = 80;
    std::int32_t blksize = 3120;
    std::vector<PdsMember> members;
    std::vector<RawDirectoryEntry> rawEntries;
    bool encrypted = false;  // AMSCIPHR in the INMR02 group

    // COPYR1
    std::uint8_t unloadFlags = 0;  // X'40' PDSE unload (X'08' with it: load library), X'80'/X'C0' unknown
    std::uint8_t smsFlags = 0;     // byte 13; X'08' PDSE
    std::uint16_t tracksPerCylinder = 15;
    std::uint8_t controlRecordCount = 0;  // byte 36
    std::size_t copyr1Length = 52;        // 52 (MVS) or 56 (z/OS); at least 37

    // COPYR2; empty: one extent from cylinder 20, head 0, of whole cylinders for the data
    std::vector<PdsExtent> extents;

    // Directory
    std::size_t spareDirectoryBlocks = 0;      // blocks after the one with the end entry
    std::size_t directoryBlocksPerRecord = 0;  // 0: all blocks in one logical record
    bool endMarkerOwnRecord = false;           // the 12 zero bytes as a record of their own

    // Member data
    std::size_t recordLimit = 0;       // largest logical record of member data; 0: BLKSIZE + 12
    bool blockPerRecord = false;       // every block and every end-of-file field alone
    std::size_t trackCapacity = 56664;
};

// Where a member's data went.
struct MemberLayout {
    std::string name;
    std::uint32_t ttr = 0;           // of the first block (or of the end-of-file field)
    std::size_t firstRecord = 0;     // index into PdsImage::memberRecords
    std::size_t recordCount = 0;     // logical records holding its units
    std::vector<Bytes> blocks;       // the blocks as stored
};

// The unload in pieces, each a logical record's data except the directory blocks.
struct PdsImage {
    Bytes copyr1;
    Bytes copyr2;
    std::vector<Bytes> directoryBlocks;  // 276 bytes each
    Bytes directoryEnd;                  // 12 zero bytes; empty leaves the end marker out
    std::vector<Bytes> memberRecords;
    std::vector<MemberLayout> layout;    // in data order
    std::vector<Bytes> entries;          // the directory entries in directory order
};

PdsSpec pdsSpec(std::string dsn = "USER1.SOURCE", std::uint8_t recfm = RECFM_F | RECFM_B, std::int32_t lrecl = 80,
                std::int32_t blksize = 3120);
PdsMember textMember(std::string name, const std::vector<std::string>& asciiLines,
                     std::optional<IspfStats> ispf = std::nullopt);
PdsMember loadModuleMember(std::string name, std::vector<Bytes> records, LoadModuleStats stats = {});

// User data as the builder writes it.
Bytes ispfUserData(const IspfStats& stats, std::size_t recordCount);

PdsImage buildPdsImage(const PdsSpec& spec);
DataSetSpec pdsDataSet(const PdsSpec& spec);
DataSetSpec pdsDataSet(const PdsSpec& spec, const PdsImage& image);
Bytes buildPdsXmit(const PdsSpec& spec);
Bytes buildPdsXmit(const PdsSpec& spec, const PdsImage& image);

// Big-endian value of bytes[offset .. offset + width); bytes beyond the end count as 0.
std::uint32_t getField(const Bytes& bytes, std::size_t offset, int width);
// Big-endian value into bytes[offset .. offset + width).
void putField(Bytes& bytes, std::size_t offset, std::uint32_t value, int width);

// A directory entry's place: block index in PdsImage::directoryBlocks and offset of the
// entry in that block's 256 data bytes (add 20 for the offset in the 276-byte block).
struct EntryLocation {
    std::size_t block = 0;
    std::size_t offset = 0;
    bool found = false;
};
EntryLocation findEntry(const PdsImage& image, std::string_view asciiName);

// The TTR of a count field through the image's COPYR1 and COPYR2, as the member search
// computes it: TT = CC x tracks per cylinder + HH - first track of extent M + the tracks
// of the extents before M.
std::uint32_t countFieldTtr(const PdsImage& image, const std::uint8_t* countField);

}  // namespace opl::fixture
