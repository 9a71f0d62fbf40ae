/*
 * Checks that the content of a tape file is recognized from its first record and that its records
 * come back unchanged. One sample library is put on tape both as an unload and as a transmitted
 * file, and the transmitted-file reader serves as the reference for the records. The last test
 * calls the two recognizing functions directly with bytes made by hand.
 */
#include "tape/tape_file_content.h"

#include <gtest/gtest.h>

#include "tape_test_support.h"
#include "xmit/xmit_file.h"

namespace opl::fixture {
namespace {

PdsSpec sampleLibrary() {
    PdsSpec pds = pdsSpec("USER1.SOURCE.LIB");
    // Member i has 20i + 1 lines, from 1 in MEM0 to 221 in MEM11, 1332 in all. That spreads the
    // unload over more than three blocks, which the first test asks for.
    for (int i = 0; i < 12; ++i) {
        std::vector<std::string> lines;
        for (int j = 0; j <= i * 20; ++j) lines.push_back("MEMBER " + std::to_string(i) + " LINE " + std::to_string(j));
        pds.members.push_back(textMember("MEM" + std::to_string(i), lines, IspfStats{}));
    }
    pds.members[0].aliases = {{"ALIAS0"}};
    return pds;
}

// The logical records after INMR03, as the transmitted-file reader gives them.
std::vector<Bytes> transmittedUnloadRecords(const TempDir& dir, const PdsSpec& pds) {
    const std::string path = dir.file("lib.xmi");
    EXPECT_TRUE(writeFile(path, buildPdsXmit(pds)));
    Result<std::unique_ptr<XmitFile>> opened = XmitFile::open(path);
    std::vector<Bytes> records;
    EXPECT_TRUE(opened.ok()) << opened.message();
    // Without an open file there is nothing to dereference below; the empty list then fails the
    // caller's check for more than three records.
    if (opened.failed()) return records;
    XmitFile& file = *opened.value();
    EXPECT_TRUE(file.seek(0, SEEK_SET).ok());
    bool inData = false;
    // Ends at the first read that is not ok, the end of the file included.
    while (file.readRecord().ok()) {
        const Bytes record(file.data(), file.data() + file.recordLength());
        if (file.isControlRecord()) {
            // Each control record sets the state anew: INMR03 turns collecting on and another one
            // turns it off, so control records after the data add nothing. The size is tested
            // first because six bytes are taken from the front.
            inData = record.size() >= 6 && Bytes(record.begin(), record.begin() + 6) == ebcdic("INMR03");
            continue;
        }
        if (inData) records.push_back(record);
    }
    return records;
}

TEST(TapeContent, AnUnloadOnTapeHoldsTheRecordsOfTheSameUnloadInATransmittedFile) {
    const PdsSpec pds = sampleLibrary();
    TapeSpec tape;
    tape.files = {unloadTapeFile(pds)};
    TempDir dir;
    auto image = openTape(dir, buildAwsTape(tape));
    ASSERT_TRUE(image.ok()) << image.message();
    const TapeFile& file = image.value()->files()[0];
    EXPECT_EQ(file.recordFormatLetters(), "VS");
    EXPECT_GT(file.blocksRead, 3u);
    Result<TapeContent> content = identifyTapeFile(*image.value(), file);
    ASSERT_TRUE(content.ok()) << content.message();
    EXPECT_EQ(content.value(), TapeContent::UNLOAD);
    const std::vector<Bytes> expected = transmittedUnloadRecords(dir, pds);
    ASSERT_GT(expected.size(), 3u);
    const ReadBack back = readTapeFile(*image.value(), file);
    EXPECT_EQ(back.failure, "");
    // Compares whole logical records, so the spanned segments on tape must be joined to the same
    // lengths and bytes as in the transmitted file.
    EXPECT_EQ(back.records, expected);
}

TEST(TapeContent, ATransmittedFileOnTapeIsItsCardsAndOpensAsOne) {
    const Bytes xmit = buildPdsXmit(sampleLibrary());
    TapeSpec tape;
    tape.files = {tapeFile("USER1.PLAIN", "FB", 80, 800, {ebcdicPadded("JUST DATA", 80)}),
                  transmittedTapeFile("USER1.LIB.XMIT", xmit), tapeFile("USER1.EMPTY", "FB", 80, 800, {})};
    TempDir dir;
    auto image = openTape(dir, buildAwsTape(tape));
    ASSERT_TRUE(image.ok()) << image.message();
    ASSERT_EQ(image.value()->files().size(), 3u);
    // The file without records has no first record to go by and counts as sequential.
    const std::vector<TapeContent> expected = {TapeContent::SEQUENTIAL, TapeContent::TRANSMITTED, TapeContent::SEQUENTIAL};
    for (std::size_t i = 0; i < 3; ++i) {
        Result<TapeContent> content = identifyTapeFile(*image.value(), image.value()->files()[i]);
        ASSERT_TRUE(content.ok()) << content.message();
        EXPECT_EQ(content.value(), expected[i]) << i;
    }
    const ReadBack back = readTapeFile(*image.value(), image.value()->files()[1]);
    Bytes joined;
    // The cards are joined with nothing between them and must give the transmitted file byte for
    // byte, including the fill of the last card.
    for (const Bytes& card : back.records) joined.insert(joined.end(), card.begin(), card.end());
    EXPECT_EQ(joined, xmit);
    ASSERT_TRUE(writeFile(dir.file("out.xmi"), joined));
    Result<std::unique_ptr<XmitFile>> opened = XmitFile::open(dir.file("out.xmi"));
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(opened.value()->dataSetCount(), 1u);
    EXPECT_TRUE(readTapeFile(*image.value(), image.value()->files()[2]).records.empty());
}

// The opl:: picks the function under test, not this wrapper of the same name. The view only
// borrows the bytes for the call.
bool isUnloadFirstRecord(const Bytes& b) { return opl::isUnloadFirstRecord(ByteView(b.data(), b.size())); }
bool isTransmittedFirstRecord(const Bytes& b) { return opl::isTransmittedFirstRecord(ByteView(b.data(), b.size())); }

TEST(TapeContent, FirstRecordsAreToldApartByTheirBytes) {
    // The mark is CA 6D 0F at bytes 1 to 3. The right bytes in a record of only 20 are not enough,
    // and neither is the full length with one byte of the mark changed.
    Bytes copyr1(52, 0);
    copyr1[1] = 0xCA, copyr1[2] = 0x6D, copyr1[3] = 0x0F;
    EXPECT_TRUE(isUnloadFirstRecord(copyr1));
    EXPECT_FALSE(isUnloadFirstRecord(Bytes(copyr1.begin(), copyr1.begin() + 20)));
    copyr1[2] = 0x6E;
    EXPECT_FALSE(isUnloadFirstRecord(copyr1));
    // Byte 0 is the segment length and byte 1 the flags, so the name starts at byte 2. E0 and C0
    // differ in the bit 0x20, which marks a control record. In the last check the name stands at
    // byte 0, where the length and flags belong.
    Bytes card = concat({Bytes{0x30, 0xE0}, ebcdic("INMR01")});
    card.resize(80, 0x40);
    EXPECT_TRUE(isTransmittedFirstRecord(card));
    card[1] = 0xC0;  // no control flag: data that happens to read INMR01
    EXPECT_FALSE(isTransmittedFirstRecord(card));
    EXPECT_FALSE(isTransmittedFirstRecord(ebcdicPadded("INMR01", 80)));
}

}  // namespace
}  // namespace opl::fixture
