#pragma once
// Writes AWS tape images from a short description, for tests: labeled (VOL1, then per file
// HDR1/HDR2, tape mark, data, tape mark, EOF1/EOF2, tape mark; two tape marks at the end)
// or unlabeled (the files' blocks between tape marks). Build the blocks, damage them if
// wanted, then cut them into chunks:
//
//   TapeSpec tape;
//   tape.files = {tapeFile("USER1.DATA", "FB", 80, 800, {ebcdicPadded("HELLO", 80)}),
//                 unloadTapeFile(pdsSpec("USER1.SOURCE"))};
//   writeFile(path, buildAwsTape(tape));
//
//   std::vector<TapeBlock> blocks = tapeBlocks(tape);
//   blocks[1].data[30] = 0x00;                      // a bad digit in the first HDR1
//   writeFile(path, writeAws(blocks));
#include <cstdint>
#include <string>
#include <vector>

#include "pds_builder.h"
#include "xmit_builder.h"

namespace opl::fixture {

struct TapeFileSpec {
    std::string dsn = "USER1.DATA";  // HDR1 takes its last 17 characters
    char recordFormat = 'F';         // F, V or U
    bool blocked = true;
    bool spanned = false;
    std::uint32_t lrecl = 80;        // V: with the RDW
    std::uint32_t blksize = 800;     // V: with the BDW
    std::vector<Bytes> records;      // blocked by the attributes
    std::vector<Bytes> blocks;       // or the blocks as they stand, used when not empty
    std::string created = " 24031";  // HDR1 41-46
    std::int64_t eof1BlockCount = -1;  // -1: the number of data blocks
};

struct TapeSpec {
    bool labeled = true;
    std::string volser = "PELTAP";
    std::string owner = "PELMOR";
    std::vector<TapeFileSpec> files;
};

// One item of the image: a block (stored, or compressed as `compression` says: the data
// is then written as it stands with that method in the flags) or a tape mark.
struct TapeBlock {
    Bytes data;
    bool tapeMark = false;
    std::uint8_t compression = 0;  // 0 stored, 1 zlib, 2 bzip2
};

struct AwsOptions {
    std::size_t maxChunk = 4096;  // data bytes per chunk; longer blocks take several
};

// "F", "FB", "V", "VB", "VS", "VBS", "U" with the two lengths.
TapeFileSpec tapeFile(std::string dsn, std::string_view recfm, std::uint32_t lrecl, std::uint32_t blksize,
                      std::vector<Bytes> records);
// An IEBCOPY unload of the library as IEBCOPY writes it to tape: VS records, each a
// logical record of the unload as a transmitted file carries it (COPYR1, COPYR2, the
// directory, the member data).
TapeFileSpec unloadTapeFile(const PdsSpec& pds, std::uint32_t blksize = 3220);
// The unload's logical records, in order.
std::vector<Bytes> unloadRecords(const PdsSpec& pds);
// A transmitted file written to tape: its 80-byte cards as an FB 80 data set.
TapeFileSpec transmittedTapeFile(std::string dsn, const Bytes& xmit, std::uint32_t blksize = 3200);

// The data blocks of a file from its records (or its blocks as given).
std::vector<Bytes> blockTapeFile(const TapeFileSpec& file);
Bytes vol1Label(const TapeSpec& tape);
// HDR1 or EOF1 ("HDR1"/"EOF1"), HDR2 or EOF2, for file `sequence` (from 1).
Bytes dataSetLabel1(const char* id, const TapeSpec& tape, const TapeFileSpec& file, std::uint32_t sequence,
                    std::uint64_t blockCount);
Bytes dataSetLabel2(const char* id, const TapeFileSpec& file);

// Every block and tape mark of the image, in order.
std::vector<TapeBlock> tapeBlocks(const TapeSpec& tape);
// The chunks of the items.
Bytes writeAws(const std::vector<TapeBlock>& blocks, const AwsOptions& options = {});
Bytes buildAwsTape(const TapeSpec& tape, const AwsOptions& options = {});

// Hercules's tape tools (Debian package hercules): whether hetmap, hetget and hetupd run.
bool haveHerculesTapeTools();

}  // namespace opl::fixture
