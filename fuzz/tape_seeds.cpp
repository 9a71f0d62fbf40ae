/*
 * Builds one sample tape in memory and turns it into four named images: labeled, unlabeled, and
 * with its blocks compressed by zlib or bzip2. All four start from the same files, so a change to
 * mixedTape reaches every seed.
 */
#include "tape_seeds.h"

#include <bzlib.h>
#include <zlib.h>

#include "tape_builder.h"

namespace opl::fixture {

namespace {

std::vector<Bytes> lines(int n, std::size_t width) {
    std::vector<Bytes> out;
    for (int i = 0; i < n; ++i) out.push_back(ebcdicPadded("TAPE LINE " + std::to_string(i), width));
    return out;
}

TapeSpec mixedTape() {
    PdsSpec pds = pdsSpec("USER1.TAPE.PDS");
    pds.members = {textMember("ALPHA", {"//ALPHA JOB", "//S1 EXEC PGM=IEFBR14"}, IspfStats{}), textMember("BETA", {"HELLO"})};
    TapeSpec tape;
    // Twelve 80-byte lines make 960 bytes, so blocks of 800 end in a short one; the 250-byte VBS
    // lines cannot fit blocks of 120 and have to span.
    tape.files = {tapeFile("USER1.FB80", "FB", 80, 800, lines(12, 80)), tapeFile("USER1.VB", "VB", 100, 400, lines(9, 60)),
                  tapeFile("USER1.VBS", "VBS", 300, 120, lines(4, 250)), tapeFile("USER1.U", "U", 0, 500, lines(3, 200)),
                  tapeFile("USER1.EMPTY", "F", 80, 80, {}), unloadTapeFile(pds, 600),
                  transmittedTapeFile("USER1.XMIT", buildPdsXmit(pds), 800)};
    return tape;
}

// The blocks (not the tape marks) compressed with zlib (1) or bzip2 (2).
Bytes compressedTape(std::uint8_t method) {
    std::vector<TapeBlock> blocks = tapeBlocks(mixedTape());
    for (TapeBlock& block : blocks) {
        if (block.tapeMark || block.data.empty()) continue;
        // Leaves room for data that grows when compressed: an 800-byte block gets 2624 bytes.
        Bytes out(block.data.size() * 2 + 1024);
        if (method == 1) {
            // Goes in as the capacity and comes back as the compressed size, hence the resize. On
            // an error the block stays uncompressed and unmarked.
            uLongf length = out.size();
            if (compress2(out.data(), &length, block.data.data(), block.data.size(), 6) != Z_OK) continue;
            out.resize(length);
        } else {
            unsigned int length = static_cast<unsigned int>(out.size());
            if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                         reinterpret_cast<char*>(block.data.data()),
                                         static_cast<unsigned int>(block.data.size()), 1, 0, 0) != BZ_OK)
                continue;
            out.resize(length);
        }
        // Data and method change together, since the method says how to expand the data.
        block.data = out;
        block.compression = method;
    }
    return writeAws(blocks, {300});
}

}  // namespace

std::vector<std::pair<std::string, Bytes>> tapeSeeds() {
    TapeSpec unlabeled = mixedTape();
    unlabeled.labeled = false;
    return {{"tape-labeled.aws", buildAwsTape(mixedTape(), {256})},
            {"tape-unlabeled.aws", buildAwsTape(unlabeled)},
            {"tape-zlib.het", compressedTape(1)},
            {"tape-bzip2.het", compressedTape(2)}};
}

}  // namespace opl::fixture
