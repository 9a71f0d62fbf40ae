// Writes the transmitted files that the Python module's tests read, sound and damaged,
// with the fixture builder: write_python_fixtures <directory>
#include <cstdio>
#include <string>
#include <vector>

#include "pds_builder.h"
#include "tape_builder.h"
#include "xmit_builder.h"

namespace {

using namespace opl::fixture;

std::vector<std::string> numberedLines(const char* stem, int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back(std::string(stem) + " LINE " + std::to_string(i));
    return lines;
}

PdsSpec sourceLibrary() {
    PdsSpec pds = pdsSpec("USER1.PY.SOURCE");
    IspfStats stats;
    stats.version = 2;
    stats.modification = 7;
    stats.seconds = 0x56;
    pds.members = {textMember("ALPHA", {"//ALPHA JOB", "//S1 EXEC PGM=IEFBR14   ", "   ", "END"}, stats),
                   textMember("BETA", {"HELLO @#$ \xA3 [BRACKETS] {BRACES}", "lower case  "}),
                   textMember("LONG", numberedLines("LONG", 300), IspfStats{})};
    pds.members[0].aliases = {{"ALPHA2"}};
    return pds;
}

PdsSpec variableLibrary() {
    PdsSpec pds = pdsSpec("USER1.PY.VB", RECFM_V | RECFM_B, 255, 6233);
    pds.members = {textMember("SHORT", {"A", "", "THREE WORDS HERE"}), textMember("WIDE", {std::string(250, 'W'), "X"})};
    return pds;
}

XmitSpec withData(DataSetSpec dataSet) {
    XmitSpec spec;
    spec.dataSets = {std::move(dataSet)};
    return spec;
}

// Some tools put several records of a fixed-length data set into one logical record.
XmitSpec recordsTogether() {
    DataSetSpec dataSet = sequentialDataSet("USER1.PY.JOINED", RECFM_F | RECFM_B, 80, 800, {});
    dataSet.data = {dataRecord(concat({ebcdicPadded("ONE", 80), ebcdicPadded("TWO", 80), ebcdicPadded("THREE", 80)})),
                    dataRecord(ebcdicPadded("FOUR", 80))};
    return withData(std::move(dataSet));
}

Bytes truncated(Bytes bytes) {
    bytes.resize(bytes.size() / 2);
    return bytes;
}

// The first segment's length byte says 1: shorter than its own header.
Bytes badSegmentLength(Bytes bytes) {
    bytes[0] = 0x01;
    return bytes;
}

// The first INMR02's first text unit claims more values than the record holds.
Bytes badInmr02() {
    std::vector<LogicalRecord> records = logicalRecords(withData(pdsDataSet(sourceLibrary())));
    for (LogicalRecord& r : records) {
        if (r.control && r.data.size() > 16 && r.data[4] == 0xF0 && r.data[5] == 0xF2) {
            // "INMR02", the 4-byte data set number, then key (2 bytes) and count (2 bytes).
            r.data[12] = 0x7F;
            r.data[13] = 0xFF;
            break;
        }
    }
    return segmentRecords(records);
}

// The second member's first count field has a flag no unload writes.
Bytes damagedMemberData() {
    const PdsSpec pds = sourceLibrary();
    PdsImage image = buildPdsImage(pds);
    image.memberRecords[image.layout[1].firstRecord][0] = 0x55;
    return buildXmit(withData(pdsDataSet(pds, image)));
}

// The source library as IEBCOPY unloads it to a labeled tape, after a sequential file.
Bytes sourceTape() {
    TapeSpec tape;
    tape.files = {tapeFile("USER1.PY.NOTES", "FB", 80, 800, {ebcdicPadded("A NOTE", 80)}),
                  unloadTapeFile(sourceLibrary())};
    return buildAwsTape(tape);
}

bool write(const std::string& folder, const char* name, const Bytes& bytes) {
    if (writeFile(folder + "/" + name, bytes)) return true;
    std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_python_fixtures <directory>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const Bytes source = buildPdsXmit(sourceLibrary());
    const Bytes sequential = buildXmit(withData(sequentialDataSet("USER1.PY.SEQ", RECFM_F | RECFM_B, 80, 800,
                                                                  {"FIRST RECORD", "  SECOND  ", "    ", "LAST"})));
    Bytes garbage;
    for (unsigned i = 0; i < 400; ++i) garbage.push_back(static_cast<std::uint8_t>((i * 73u + 11u) & 0xFF));
    const bool ok = write(folder, "source.xmi", source) && write(folder, "variable.xmi", buildPdsXmit(variableLibrary())) &&
                    write(folder, "sequential.xmi", sequential) && write(folder, "joined.xmi", buildXmit(recordsTogether())) &&
                    write(folder, "truncated.xmi", truncated(source)) &&
                    write(folder, "truncated-seq.xmi", truncated(sequential)) &&
                    write(folder, "bad-segment-length.xmi", badSegmentLength(source)) &&
                    write(folder, "bad-inmr02.xmi", badInmr02()) &&
                    write(folder, "damaged-member.xmi", damagedMemberData()) && write(folder, "empty.xmi", Bytes()) &&
                    write(folder, "garbage.xmi", garbage) && write(folder, "source.aws", sourceTape());
    return ok ? 0 : 1;
}
