// Hercules's tape tools as the independent side: hetmap and hetget read the fixture tapes
// back, and hetupd compresses them into HET images for the reader's inflation.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tape/tape_file_content.h"
#include "tape_test_support.h"

namespace opl::fixture {
namespace {

// Each record carries its number, so records that are lost or out of order show up in a
// comparison.
std::vector<Bytes> lines(int n, std::size_t width) {
    std::vector<Bytes> out;
    for (int i = 0; i < n; ++i) out.push_back(ebcdicPadded("LINE " + std::to_string(i) + " OF THE FIXTURE TAPE", width));
    return out;
}

TapeSpec mixedTape() {
    PdsSpec pds = pdsSpec("USER1.TAPE.PDS");
    pds.members = {textMember("ALPHA", {"//ALPHA JOB", "//S1 EXEC PGM=IEFBR14"}, IspfStats{}), textMember("BETA", {"HELLO"})};
    TapeSpec tape;
    // The order matters: the HET test looks up the unload at index 7 and the transmitted file at
    // index 8. The VS records of 4000 bytes are longer than their blocks of 1000, so each must
    // span several, and USER1.EMPTY puts a file with labels but no data in the middle.
    tape.files = {tapeFile("USER1.FB80", "FB", 80, 3120, lines(100, 80)),
                  tapeFile("USER1.F80", "F", 80, 80, lines(3, 80)),
                  tapeFile("USER1.VB", "VB", 255, 3000, lines(60, 120)),
                  tapeFile("USER1.V", "V", 255, 259, lines(4, 30)),
                  tapeFile("USER1.VS", "VS", 9000, 1000, lines(3, 4000)),
                  tapeFile("USER1.U", "U", 0, 6000, lines(5, 5000)),
                  tapeFile("USER1.EMPTY", "FB", 80, 800, {}),
                  unloadTapeFile(pds),
                  transmittedTapeFile("USER1.XMIT", buildPdsXmit(pds))};
    return tape;
}

// Gives the status of the shell, 0 on success, and drops all output. The hetmap call below goes to
// std::system directly because its output is read.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

TEST(TapeHercules, HetmapAndHetgetReadTheFixtureTapes) {
    if (!haveHerculesTapeTools()) GTEST_SKIP() << "hetmap, hetget and hetupd (Debian package hercules) are not installed";
    const TapeSpec tape = mixedTape();
    TempDir dir;
    const std::string path = dir.file("mixed.aws");
    // Chunks of 1000 bytes cut the larger blocks into several, so the tools have to join them as
    // well.
    ASSERT_TRUE(writeFile(path, buildAwsTape(tape, {1000})));
    ASSERT_EQ(std::system(("hetmap " + path + " >" + dir.file("map.txt") + " 2>&1").c_str()), 0);
    const std::string map = readFileText(dir.file("map.txt"));
    EXPECT_NE(map.find("Volume Serial       : 'PELTAP'"), std::string::npos) << map;
    for (const TapeFileSpec& file : tape.files) EXPECT_NE(map.find("'" + file.dsn), std::string::npos) << file.dsn;
    for (std::size_t i = 0; i < tape.files.size(); ++i) {
        // The empty file has no data to compare, but it keeps its number: the files after it are
        // still asked for as i + 1.
        if (tape.files[i].records.empty()) continue;
        SCOPED_TRACE(tape.files[i].dsn);
        const std::string out = dir.file("file" + std::to_string(i + 1));
        ASSERT_EQ(run("hetget " + path + " " + out + " " + std::to_string(i + 1)), 0);
        Bytes joined;
        // The comparison is with whole blocks laid end to end, so for the variable formats the
        // block and record descriptors are part of it.
        for (const Bytes& block : blockTapeFile(tape.files[i])) joined.insert(joined.end(), block.begin(), block.end());
        const std::string got = readFileText(out);
        EXPECT_EQ(Bytes(got.begin(), got.end()), joined);
    }
}

TEST(TapeHercules, HetImagesCompressedByHetupdReadAsTheAwsImage) {
    if (!haveHerculesTapeTools()) GTEST_SKIP() << "hetmap, hetget and hetupd (Debian package hercules) are not installed";
    const TapeSpec tape = mixedTape();
    TempDir dir;
    const std::string aws = dir.file("mixed.aws");
    ASSERT_TRUE(writeFile(aws, buildAwsTape(tape)));
    // -z selects zlib and -b selects bzip2, so each of the reader's two ways to inflate gets a
    // whole tape.
    for (const char* method : {"-z", "-b"}) {
        SCOPED_TRACE(method);
        const std::string het = dir.file(std::string("mixed") + method + ".het");
        ASSERT_EQ(run(std::string("hetupd ") + method + " " + aws + " " + het), 0);
        // The image must really hold compressed chunks, or the case proves nothing.
        const std::string bytes = readFileText(het);
        bool compressed = false;
        // Steps from header to header: six bytes, with the length in the first two, low byte
        // first, and the compression method in the low two bits of byte 4. The casts keep a byte
        // such as 0xC8 at 200; as a signed char it would be -56 and spoil the length.
        for (std::size_t at = 0; at + 6 <= bytes.size();) {
            const std::size_t length = static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8);
            compressed = compressed || (bytes[at + 4] & 0x03) != 0;
            at += 6 + length;
        }
        EXPECT_TRUE(compressed);
        auto image = TapeImage::open(het);
        ASSERT_TRUE(image.ok()) << image.message();
        ASSERT_EQ(image.value()->files().size(), tape.files.size());
        // No warning may come up, so the block counts in the trailer labels must still agree after
        // the recompression.
        EXPECT_EQ(image.value()->severity(), RC_OK);
        for (std::size_t i = 0; i < tape.files.size(); ++i) {
            SCOPED_TRACE(tape.files[i].dsn);
            const ReadBack back = readTapeFile(*image.value(), image.value()->files()[i]);
            EXPECT_EQ(back.failure, "");
            // F and V files give back the records they were made from. A U file has no record
            // boundaries inside a block, so there each block is one record.
            const std::vector<Bytes> expected =
                tape.files[i].recordFormat == 'F' || tape.files[i].recordFormat == 'V' ? tape.files[i].records
                                                                                       : blockTapeFile(tape.files[i]);
            EXPECT_EQ(back.records, expected);
        }
        // The first record has to be inflated before it can be recognized, so this also covers the
        // content check on compressed blocks.
        Result<TapeContent> unload = identifyTapeFile(*image.value(), image.value()->files()[7]);
        ASSERT_TRUE(unload.ok());
        EXPECT_EQ(unload.value(), TapeContent::UNLOAD);
        Result<TapeContent> xmit = identifyTapeFile(*image.value(), image.value()->files()[8]);
        ASSERT_TRUE(xmit.ok());
        EXPECT_EQ(xmit.value(), TapeContent::TRANSMITTED);
    }
}

}  // namespace
}  // namespace opl::fixture
