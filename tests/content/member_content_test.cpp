// What a member holds, told from its first records: each kind from a sample made for it,
// the shares that separate text from binary, and the extension each kind is named by.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "content/member_content.h"
#include "pds_builder.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

Bytes asciiBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// EBCDIC text as fixed 80-byte records, padded with EBCDIC blanks.
Bytes ebcdicCards(const std::vector<std::string>& lines) {
    Bytes out;
    for (const std::string& l : lines) {
        const Bytes card = ebcdicPadded(l, 80);
        out.insert(out.end(), card.begin(), card.end());
    }
    return out;
}

Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(generator());
    return out;
}

Bytes withHeader(Bytes header, std::size_t total) {
    Bytes tail = randomBytes(total - header.size(), 7);
    header.insert(header.end(), tail.begin(), tail.end());
    return header;
}

const std::vector<std::string> JCL = {"//USER1A JOB (ACCT),'TEST',CLASS=A", "//STEP1 EXEC PGM=IEFBR14",
                                      "//DD1 DD DSN=USER1.DATA,DISP=SHR", "* comment line with lower case"};

struct ContentCase {
    const char* name;
    Bytes sample;
    ContentKind kind;
    const char* mime;       // binary only
    const char* extension;
};
void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

Bytes textWithFewBinaryBytes() {
    Bytes b = ebcdicCards(JCL);
    b[5] = 0x00;
    b[90] = 0x0C;
    b[200] = 0xFF;
    return b;
}

Bytes asciiInCards(const std::string& text) {
    Bytes b = asciiBytes(text);
    b.resize((b.size() + 79) / 80 * 80, 0x00);
    return b;
}

Bytes firstCardsOfXmit() {
    PdsSpec pds = pdsSpec("USER1.NESTED");
    pds.members = {textMember("A", {"HELLO"})};
    const Bytes file = buildPdsXmit(pds);
    return Bytes(file.begin(), file.begin() + 160);
}

std::vector<ContentCase> contentCases() {
    return {
        {"EbcdicText", ebcdicCards(JCL), ContentKind::text, "", "txt"},
        {"TextWithAFewBinaryBytes", textWithFewBinaryBytes(), ContentKind::text, "", "txt"},
        {"BlankCards", ebcdicCards({"", ""}), ContentKind::text, "", "txt"},
        {"AsciiCrLf", asciiInCards("first line of text\r\nsecond line, with more words\r\n"), ContentKind::ascii, "",
         "txt"},
        {"AsciiLf", asciiInCards("#!/bin/sh\necho hello world\nexit 0\n"), ContentKind::ascii, "", "txt"},
        {"TransmittedFile", firstCardsOfXmit(), ContentKind::xmit, "", "xmi"},
        {"Jpeg", withHeader({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00,
                             0x01, 0x00, 0x01, 0x00, 0x00},
                            800),
         ContentKind::binary, "image/jpeg", "jpg"},
        {"Png", withHeader({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R',
                            0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x02, 0x00, 0x00, 0x00},
                           400),
         ContentKind::binary, "image/png", "png"},
        {"Gif", withHeader(asciiBytes("GIF89a\x10\x00\x10\x00"), 400), ContentKind::binary, "image/gif", "gif"},
        {"Pdf", asciiInCards("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"), ContentKind::binary,
         "application/pdf", "pdf"},
        {"Gzip", withHeader({0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}, 400), ContentKind::binary,
         "application/gzip", "gz"},
        {"UnknownBinary", randomBytes(800, 3), ContentKind::binary, "application/octet-stream", "bin"},
        {"Empty", {}, ContentKind::empty, "", "txt"},
    };
}

class ContentOfSample : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ContentOfSample, IsTheKindItHolds) {
    const ContentCase& c = GetParam();
    const MemberContent found = classifyContent(defaultTranslationTables(), ByteView(c.sample.data(), c.sample.size()), false, false);
    EXPECT_STREQ(contentName(found.kind), contentName(c.kind));
    if (c.kind == ContentKind::binary) {
        // libmagic's older databases call gzip application/x-gzip.
        if (std::string(c.mime) == "application/gzip" && found.mime == "application/x-gzip") {
            SUCCEED();
        } else {
            EXPECT_EQ(found.mime, c.mime);
        }
    }
    EXPECT_EQ(contentExtension(found), c.extension);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentOfSample, ::testing::ValuesIn(contentCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemberContent, PackedAndLoadComeFromWhatTheCallerKnows) {
    const Bytes text = ebcdicCards(JCL);
    const ByteView view(text.data(), text.size());
    EXPECT_EQ(classifyContent(defaultTranslationTables(), view, true, false).kind, ContentKind::packed);
    EXPECT_EQ(classifyContent(defaultTranslationTables(), view, false, true).kind, ContentKind::load);
    EXPECT_EQ(classifyContent(defaultTranslationTables(), ByteView(), false, true).kind, ContentKind::load);
}

// Text stays text up to the threshold of bytes that are no characters, and not beyond.
TEST(MemberContent, EbcdicShareDecidesBetweenTextAndBinary) {
    Bytes sample = ebcdicCards({"A", "B", "C", "D", "E"});  // 400 bytes
    for (std::size_t i = 0; i < 40; ++i) sample[i * 10 + 1] = 0x01;  // 10 %: still text
    EXPECT_EQ(classifyContent(defaultTranslationTables(), ByteView(sample.data(), sample.size()), false, false).kind, ContentKind::text);
    for (std::size_t i = 0; i < 40; ++i) sample[i * 10 + 3] = 0x02;  // 20 %: not text
    EXPECT_EQ(classifyContent(defaultTranslationTables(), ByteView(sample.data(), sample.size()), false, false).kind, ContentKind::binary);
}

// A transmitted file is known by its first control record, not by "INMR01" anywhere.
TEST(MemberContent, TransmittedFileNeedsTheControlFlags) {
    Bytes sample = firstCardsOfXmit();
    sample[1] = 0x00;  // a data segment
    EXPECT_NE(classifyContent(defaultTranslationTables(), ByteView(sample.data(), sample.size()), false, false).kind, ContentKind::xmit);
}

}  // namespace
}  // namespace opl
