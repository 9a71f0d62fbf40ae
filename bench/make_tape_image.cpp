// Writes the IEBCOPY unload of the first PDS of a transmitted file to an AWS tape image,
// for the benchmark: a labeled tape of one file (VOL1, HDR1/HDR2, the unload as spanned
// variable records, EOF1/EOF2). The unload's records are the logical records that follow
// the data set's INMR03 record; as IEBCOPY writes RECFM VS, each takes a block of its
// own, and one longer than 32,760 bytes (a directory of many blocks) is cut into segments
// of one block each.
// The image is written a block at a time, so a large library takes no more memory than
// a small one.
//
//   make_tape_image <transmitted file> <image>
#include <cstdio>
#include <string>

#include "common/segment_codes.h"
#include "tape_builder.h"
#include "xmit/xmit_file.h"

namespace {

using opl::fixture::Bytes;
using opl::fixture::TapeBlock;

constexpr std::uint32_t BLOCK_SIZE = 32760;

class ImageWriter {
public:
    explicit ImageWriter(std::FILE* out) : out_(out) {}

    bool block(const Bytes& data) {
        Bytes chunk = opl::fixture::writeAws({TapeBlock{data}}, {.maxChunk = 65535});
        chunk[2] = static_cast<std::uint8_t>(previous_ & 0xFF);
        chunk[3] = static_cast<std::uint8_t>(previous_ >> 8);
        previous_ = data.size();
        ++blocks_;
        return std::fwrite(chunk.data(), 1, chunk.size(), out_) == chunk.size();
    }
    bool tapeMark() {
        const Bytes mark = opl::fixture::writeAws({TapeBlock{{}, true}});
        Bytes chunk = mark;
        chunk[2] = static_cast<std::uint8_t>(previous_ & 0xFF);
        chunk[3] = static_cast<std::uint8_t>(previous_ >> 8);
        previous_ = 0;
        return std::fwrite(chunk.data(), 1, chunk.size(), out_) == chunk.size();
    }
    std::uint64_t blocks() const { return blocks_; }
    void resetCount() { blocks_ = 0; }

private:
    std::FILE* out_;
    std::size_t previous_ = 0;
    std::uint64_t blocks_ = 0;
};

void putHalfword(Bytes& b, std::size_t at, std::size_t value) {
    b[at] = static_cast<std::uint8_t>(value >> 8);
    b[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_tape_image <transmitted file> <image>\n");
        return 2;
    }
    auto opened = opl::XmitFile::open(argv[1]);
    if (opened.failed()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], opened.message().c_str());
        return 1;
    }
    opl::XmitFile& file = *opened.value();
    const opl::DataSetEntry* pds = nullptr;
    for (const opl::DataSetEntry& d : file.dataSets())
        if (pds == nullptr && d.type == opl::TYPE_PDS) pds = &d;
    if (pds == nullptr) {
        std::fprintf(stderr, "%s: no PDS\n", argv[1]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    opl::fixture::TapeSpec tape;
    opl::fixture::TapeFileSpec spec = opl::fixture::tapeFile(pds->dsn, "VS", 0, BLOCK_SIZE, {});  // LRECL=X
    ImageWriter writer(out);
    bool ok = writer.block(opl::fixture::vol1Label(tape)) &&
              writer.block(opl::fixture::dataSetLabel1("HDR1", tape, spec, 1, 0)) &&
              writer.block(opl::fixture::dataSetLabel2("HDR2", spec)) && writer.tapeMark();
    writer.resetCount();

    // The records after the PDS's INMR03, up to the next control record.
    ok = ok && file.seek(0, 0).ok();
    std::uint32_t inmr03Seen = 0;
    Bytes block(4, 0);
    while (ok) {
        if (file.readRecord().failed()) break;
        if (file.isControlRecord()) {
            const bool inmr03 = file.recordLength() >= 6 && file.data()[5] == 0xF3;
            if (inmr03) ++inmr03Seen;
            if (inmr03Seen > pds->fileNumber || (!inmr03 && inmr03Seen == pds->fileNumber)) break;
            continue;
        }
        if (inmr03Seen != pds->fileNumber) continue;
        const std::uint8_t* data = file.data();
        std::size_t left = file.recordLength();
        bool first = true;
        do {
            const std::size_t room = BLOCK_SIZE - block.size() - 4;
            const std::size_t take = left < room ? left : room;
            const bool last = take == left;
            const std::uint8_t code = first && last ? opl::SEGMENT_WHOLE_RECORD
                                      : first       ? opl::SEGMENT_FIRST_PART
                                      : last        ? opl::SEGMENT_LAST_PART
                                                    : opl::SEGMENT_MIDDLE_PART;
            const std::size_t at = block.size();
            block.resize(at + 4, 0);
            putHalfword(block, at, take + 4);
            block[at + 2] = code;
            block.insert(block.end(), data, data + take);
            data += take;
            left -= take;
            first = false;
            putHalfword(block, 0, block.size());
            ok = ok && writer.block(block);
            block.assign(4, 0);
        } while (left > 0);
    }
    const std::uint64_t dataBlocks = writer.blocks();
    ok = ok && writer.tapeMark() && writer.block(opl::fixture::dataSetLabel1("EOF1", tape, spec, 1, dataBlocks)) &&
         writer.block(opl::fixture::dataSetLabel2("EOF2", spec)) && writer.tapeMark() && writer.tapeMark();
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
