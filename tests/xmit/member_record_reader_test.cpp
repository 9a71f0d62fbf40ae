// The member record reader on its own: records, the end of the member and failures
// are values, and each stays what it is on the next call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pds_builder.h"
#include "program_runner.h"
#include "xmit/member_record_reader.h"
#include "xmit/pds_directory.h"
#include "xmit/xmit_file.h"

namespace opl {
namespace {

using namespace fixture;

// A PDS opened in this process, positioned at the first member's first logical record.
struct OpenedPds {
    TempDir dir;
    std::unique_ptr<XmitFile> file;
    const DataSetEntry* dataSet = nullptr;

    explicit OpenedPds(Bytes bytes, std::size_t keepCards = 0) {
        if (keepCards != 0) bytes.resize(keepCards * 80);
        const std::string path = dir.file("m.xmi");
        EXPECT_TRUE(writeFile(path, bytes));
        Result<std::unique_ptr<XmitFile>> opened = XmitFile::open(path);
        EXPECT_TRUE(opened.ok()) << opened.message();
        if (opened.failed()) return;
        file = std::move(opened).value();
        const Result<const DataSetEntry*> read = file->directory(1);
        EXPECT_TRUE(read.ok()) << read.message();
        if (read.failed()) return;
        dataSet = read.value();
        EXPECT_TRUE(file->seek(dataSet->dataOffset, 0).ok());
        EXPECT_TRUE(file->readRecord().ok());
    }
    ~OpenedPds() { file.reset(); }
};

std::string text(ByteView v) { return std::string(v.data(), v.data() + v.size()); }

struct ReadCase {
    const char* name;
    std::uint8_t recfm;
    std::int32_t lrecl;
    std::int32_t blksize;
    std::vector<Bytes> records;  // the member's records as stored
};

// Sound members of each record format: every record comes back as it was stored, then
// the end of the member, and the end again on a further call.
TEST(MemberRecordReader, DeliversRecordsThenTheEndForGood) {
    const Bytes a = ebcdicPadded("FIRST", 20), b = ebcdicPadded("SECOND", 20);
    const Bytes spanned(300, 0xC5);
    const ReadCase cases[] = {
        {"fb", RECFM_F | RECFM_B, 20, 40, {a, b}},
        {"vb", RECFM_V | RECFM_B, 60, 200, {ebcdic("ONE"), ebcdic("TWO TWO")}},
        {"u", RECFM_U, 0, 100, {ebcdic("LOAD"), ebcdic("MODULE TEXT")}},
        // 300 bytes in blocks of at most 100: one record from several segments.
        {"vs", RECFM_V | RECFM_S, 400, 100, {spanned, ebcdic("AFTER")}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        PdsSpec pds = pdsSpec("USER1.READ", c.recfm, c.lrecl, c.blksize);
        PdsMember member;
        member.name = "M";
        member.records = c.records;
        pds.members = {member};
        OpenedPds opened(buildPdsXmit(pds));
        ASSERT_NE(opened.dataSet, nullptr);
        MemberRecordReader reader(*opened.file, *opened.dataSet);
        for (const Bytes& expected : c.records) {
            Result<MemberRecord> next = reader.next();
            ASSERT_TRUE(next.ok()) << next.message();
            ASSERT_FALSE(next.value().endOfMember);
            EXPECT_EQ(text(next.value().data), std::string(expected.begin(), expected.end()));
        }
        for (int again = 0; again < 2; ++again) {
            Result<MemberRecord> end = reader.next();
            ASSERT_TRUE(end.ok());
            EXPECT_TRUE(end.value().endOfMember);
        }
    }
}

// A read failure of the segment reader inside the member is a failure with the
// segment reader's message, never the end of the member, and stays one.
TEST(MemberRecordReader, ReadFailureIsNeverTheEndOfTheMember) {
    PdsSpec pds = pdsSpec("USER1.CUT", RECFM_F | RECFM_B, 80, 800);
    std::vector<std::string> lines(200, "A LINE OF TEXT");
    pds.members = {textMember("BIG", lines)};
    const Bytes whole = buildPdsXmit(pds);
    // Keep the first two thirds of the cards: the cut falls inside the member data.
    OpenedPds opened(whole, whole.size() / 80 * 2 / 3);
    ASSERT_NE(opened.dataSet, nullptr);
    MemberRecordReader reader(*opened.file, *opened.dataSet);
    std::size_t delivered = 0;
    Result<MemberRecord> next = reader.next();
    while (next.ok() && !next.value().endOfMember) {
        ++delivered;
        next = reader.next();
    }
    ASSERT_TRUE(next.failed());
    EXPECT_LT(delivered, lines.size());
    EXPECT_EQ(next.severity(), RC_DAMAGED);
    EXPECT_EQ(next.message(), "Unexpected end of file");  // the segment reader's own text
    const Result<MemberRecord> again = reader.next();
    ASSERT_TRUE(again.failed());
    EXPECT_EQ(again.message(), next.message());
}

// Passing a member over ends on its end-of-file count field, so that the next logical
// record is the next member's first.
TEST(MemberRecordReader, SkipEndsAtTheNextMember) {
    PdsSpec pds = pdsSpec("USER1.SKIP");
    pds.members = {textMember("ONE", {"1A", "1B", "1C"}), textMember("TWO", {"2A"})};
    pds.blockPerRecord = true;
    OpenedPds opened(buildPdsXmit(pds));
    ASSERT_NE(opened.dataSet, nullptr);
    ASSERT_TRUE(skipMemberData(*opened.file, *opened.dataSet).ok());
    ASSERT_TRUE(opened.file->readRecord().ok());
    MemberRecordReader reader(*opened.file, *opened.dataSet);
    Result<MemberRecord> next = reader.next();
    ASSERT_TRUE(next.ok());
    ASSERT_FALSE(next.value().endOfMember);
    EXPECT_EQ(text(next.value().data), text(ByteView(ebcdicPadded("2A", 80))));
}

}  // namespace
}  // namespace opl
