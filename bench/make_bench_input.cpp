// Writes large transmitted files for the extraction benchmark:
//
//   make_bench_input pds <path> <MiB>   a PDS, RECFM FB, LRECL 80, BLKSIZE 27920, of
//                                       members of about 87 KiB (about 3,000 members
//                                       for 256 MiB)
//   make_bench_input vb <path> <MiB>    a sequential data set, RECFM VB, LRECL 255,
//                                       BLKSIZE 27998, records of 20 to 251 bytes
//
// The control records and the unload header come from the fixture builders; the data
// records are cut into segments one at a time, so the generator's memory stays near
// the size of the PDS image (the sequential data is never held at all).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pds_builder.h"
#include "xmit_builder.h"

namespace {

using namespace opl::fixture;

constexpr std::size_t MIB = 1024 * 1024;

class SegmentWriter {
public:
    explicit SegmentWriter(std::FILE* out) : out_(out) {}
    void record(const LogicalRecord& r) {
        const Bytes bytes = segmentRecords({r}, {255, 0x40, false});
        std::fwrite(bytes.data(), 1, bytes.size(), out_);
        written_ += bytes.size();
    }
    void finish() {
        const std::size_t pad = written_ % 80 == 0 ? 0 : 80 - written_ % 80;
        for (std::size_t i = 0; i < pad; ++i) std::fputc(0x40, out_);
    }

private:
    std::FILE* out_;
    std::size_t written_ = 0;
};

// Writes the records of `spec`, with `data` in place of the (empty) data of its only data set.
template <typename DataWriter>
void writeXmit(std::FILE* out, const XmitSpec& spec, DataWriter&& data) {
    SegmentWriter writer(out);
    for (const LogicalRecord& r : logicalRecords(spec)) {
        writer.record(r);
        if (r.control && r.data.size() >= 6 && r.data[5] == 0xF3) data(writer);  // after INMR03
    }
    writer.finish();
}

std::uint8_t textByte(std::size_t i) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
    return ebcdic(std::string(1, letters[i % (sizeof letters - 1)]))[0];
}

int makePds(std::FILE* out, std::size_t mib) {
    PdsSpec pds = pdsSpec("BENCH.SOURCE", RECFM_F | RECFM_B, 80, 27920);
    const std::size_t recordsPerMember = 1100;  // about 86 KiB
    const std::size_t members = mib * MIB / (recordsPerMember * 80);
    const std::size_t perBlock = 27920 / 80;
    for (std::size_t m = 0; m < members; ++m) {
        PdsMember member;
        char name[24];
        std::snprintf(name, sizeof name, "M%07u", static_cast<unsigned>(m % 10000000));
        member.name = name;
        // Whole blocks as FB stores them: as many records as the block size holds.
        for (std::size_t r = 0; r < recordsPerMember; r += perBlock) {
            const std::size_t n = std::min(perBlock, recordsPerMember - r);
            Bytes block(n * 80);
            for (std::size_t i = 0; i < n; ++i) {
                std::uint8_t* record = block.data() + i * 80;
                for (std::size_t k = 0; k < 72; ++k) record[k] = textByte(m + r + i + k);
                for (std::size_t k = 72; k < 80; ++k) record[k] = textByte(r + i + k);
            }
            member.blocks.push_back(std::move(block));
        }
        pds.members.push_back(std::move(member));
    }
    pds.trackCapacity = 56664;
    const PdsImage image = buildPdsImage(pds);
    pds.members.clear();
    DataSetSpec d = pdsDataSet(pds, image);
    XmitSpec spec;
    spec.dataSets.push_back(std::move(d));
    // The data set spec already holds the whole unload; write it as is.
    SegmentWriter writer(out);
    for (const LogicalRecord& r : logicalRecords(spec)) writer.record(r);
    writer.finish();
    std::fprintf(stderr, "%zu members\n", members);
    return 0;
}

int makeVariable(std::FILE* out, std::size_t mib) {
    DataSetSpec d;
    d.dsn = "BENCH.VB";
    d.recfm = RECFM_V | RECFM_B;
    d.lrecl = 255;
    d.blksize = 27998;
    XmitSpec spec;
    spec.dataSets.push_back(d);
    const std::size_t target = mib * MIB;
    std::size_t records = 0;
    writeXmit(out, spec, [&](SegmentWriter& writer) {
        std::size_t bytes = 0;
        LogicalRecord r;
        while (bytes < target) {
            const std::size_t n = 20 + (records * 37) % 232;  // 20 to 251
            r.data.resize(n);
            for (std::size_t k = 0; k < n; ++k) r.data[k] = textByte(records + k);
            writer.record(r);
            bytes += n + (n + 252) / 253 * 2;
            ++records;
        }
    });
    std::fprintf(stderr, "%zu records\n", records);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_bench_input {pds|vb} <path> <MiB>\n");
        return 2;
    }
    const std::size_t mib = std::strtoul(argv[3], nullptr, 10);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    const int rc = std::strcmp(argv[1], "pds") == 0 ? makePds(out, mib)
                   : std::strcmp(argv[1], "vb") == 0 ? makeVariable(out, mib)
                                                     : 2;
    if (std::fclose(out) != 0) return 1;
    return rc;
}
