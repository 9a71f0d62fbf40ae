// Writes large transmitted files for the extraction benchmark:
//
//   make_bench_input pds <path> <MiB>   a PDS, RECFM FB, LRECL 80, BLKSIZE 27920, of
//                                       members of about 87 KiB (about 3,000 members
//                                       for 256 MiB)
//   make_bench_input vb <path> <MiB>    a sequential data set, RECFM VB, LRECL 255,
//                                       BLKSIZE 27998, records of 20 to 251 bytes
//   make_bench_input loadlib <path> <MiB>  a load library, RECFM U, BLKSIZE 18432, of
//                                       modules of 64 KiB to 4 MiB: sections of 1 to 8
//                                       KiB, two labels each, an RLD item every 64
//                                       bytes of text, translator IDR for every section
//   make_bench_input module <path> <MiB>   a load library of one module of that size
//                                       (at most 15): the sections as above, an RLD item
//                                       in every word of text (the binder's worst case)
//
// The control records and the unload header come from the fixture builders; the data
// records are cut into segments one at a time, so the generator's memory stays near
// the size of the PDS image (the sequential data is never held at all).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "load_module_builder.h"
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

// One module of about `size` bytes, laid out as the linkage editor does: sections back
// to back on 8-byte boundaries, whole sections packed into text records of up to
// `limit` bytes, longer ones cut into pieces of the limit.
LoadModuleSpec benchModule(std::size_t size, std::size_t seed, std::size_t limit, std::uint32_t rldStep = 64) {
    LoadModuleSpec m;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sections;  // address, length
    std::uint32_t address = 0;
    for (std::size_t i = 0; address < size; ++i) {
        const std::uint32_t length = static_cast<std::uint32_t>(1024 + ((seed + i) * 2654435761u) % 7168);
        sections.emplace_back(address, length);
        address = (address + length + 7) & ~7u;
    }
    // ESDIDs: sections 1..n, then two labels per section, then two externals.
    const auto n = static_cast<std::uint16_t>(sections.size());
    std::vector<std::uint16_t> ids;
    for (std::uint16_t i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "S%06u", static_cast<unsigned>(i));
        m.cesd.push_back(sdEntry(name, sections[i].first, sections[i].second));
        ids.push_back(static_cast<std::uint16_t>(i + 1));
    }
    for (std::uint16_t i = 0; i < n; ++i) {
        for (std::uint32_t k = 0; k < 2; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "L%05u%c", static_cast<unsigned>(i % 100000), 'A' + static_cast<char>(k));
            m.cesd.push_back(lrEntry(name, sections[i].first + 8 * k, static_cast<std::uint16_t>(i + 1)));
        }
    }
    m.cesd.push_back(erEntry("EXTA"));
    m.cesd.push_back(wxEntry("EXTB"));
    const auto externals = static_cast<std::uint16_t>(m.cesd.size() - 1);
    m.translatorIdr = translatorGroup(ids, {translatorEntry("5741SC103", 2, 1, 0x21112F)});

    Bytes text(address);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = textByte(seed + i);
    // Text records and the RLD items that lie in them.
    std::size_t s = 0;
    while (s < sections.size()) {
        std::uint32_t start = sections[s].first;
        std::uint32_t end = start + sections[s].second;
        std::size_t last = s;
        if (sections[s].second <= limit) {
            while (last + 1 < sections.size() && sections[last + 1].first + sections[last + 1].second - start <= limit) ++last;
            end = sections[last].first + sections[last].second;
        }
        for (std::uint32_t piece = start; piece < end; piece += static_cast<std::uint32_t>(limit)) {
            const std::uint32_t pieceEnd = std::min<std::uint32_t>(end, piece + static_cast<std::uint32_t>(limit));
            ModuleText t(piece, Bytes(text.begin() + piece, text.begin() + pieceEnd));
            for (std::size_t k = s; k <= last; ++k) {
                const std::uint32_t from = std::max(piece, sections[k].first);
                const std::uint32_t to = std::min(pieceEnd, sections[k].first + sections[k].second);
                for (std::uint32_t a = (from + rldStep - 1) / rldStep * rldStep; a + 4 <= to; a += rldStep) {
                    const auto r = static_cast<std::uint16_t>((a / 64) % 5 == 0 ? externals : (a / 64) % n + 1);
                    t.rld.push_back({r, static_cast<std::uint16_t>(k + 1), static_cast<std::uint8_t>(r == externals ? 0x1C : 0x0C), a});
                }
            }
            m.text.push_back(std::move(t));
        }
        s = last + 1;
    }
    return m;
}

// `single`: one module of `mib` MiB with an address constant in every word.
int makeLoadLibrary(std::FILE* out, std::size_t mib, bool single = false) {
    const std::size_t sizes[] = {64 << 10, 1 << 20, 256 << 10, 4 << 20, 128 << 10, 2 << 20, 512 << 10};
    PdsSpec pds = loadLibrarySpec("BENCH.LOADLIB", 18432);
    std::size_t total = 0;
    for (std::size_t i = 0; single ? i == 0 : total < mib * MIB; ++i) {
        const std::size_t size = single ? std::min<std::size_t>(mib, 15) * MIB : sizes[i % (sizeof sizes / sizeof sizes[0])];
        const LoadModuleSpec m = benchModule(size, i, 18432, single ? 4 : 64);
        char name[16];
        std::snprintf(name, sizeof name, "MOD%05u", static_cast<unsigned>(i));
        LoadModuleStats stats;
        stats.attributes1 = 0xC2;
        stats.amode = 2;
        pds.members.push_back(loadModuleMember(name, loadModuleRecords(m), moduleStats(m, stats)));
        for (const Bytes& r : pds.members.back().records) total += r.size();
    }
    pds.trackCapacity = 56664;
    const PdsImage image = buildPdsImage(pds);
    const std::size_t members = pds.members.size();
    pds.members.clear();
    XmitSpec spec;
    spec.dataSets.push_back(pdsDataSet(pds, image));
    SegmentWriter writer(out);
    for (const LogicalRecord& r : logicalRecords(spec)) writer.record(r);
    writer.finish();
    std::fprintf(stderr, "%zu modules\n", members);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_bench_input {pds|vb|loadlib|module} <path> <MiB>\n");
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
                   : std::strcmp(argv[1], "loadlib") == 0 ? makeLoadLibrary(out, mib)
                   : std::strcmp(argv[1], "module") == 0  ? makeLoadLibrary(out, mib, true)
                                                     : 2;
    if (std::fclose(out) != 0) return 1;
    return rc;
}
