#pragma once
// A small distribution library: members that hold EBCDIC text, ASCII text uploaded in
// binary, a JPEG, packed text, and transmitted files of a PDS and of a sequential data set.
#include <string>
#include <vector>

#include <algorithm>

#include "pds_builder.h"
#include "xmit_builder.h"

namespace opl::distributiontest {

using namespace fixture;

// The bytes as 80-byte records, the last one filled up with `pad`.
inline std::vector<Bytes> cards(const Bytes& bytes, std::uint8_t pad = 0x00) {
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < bytes.size(); at += 80) {
        Bytes card(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 80)));
        card.resize(80, pad);
        out.push_back(std::move(card));
    }
    return out;
}

inline Bytes joined(const std::vector<Bytes>& records) {
    Bytes out;
    for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

inline PdsMember bytesMember(std::string name, const Bytes& bytes, std::uint8_t pad = 0x00) {
    PdsMember m;
    m.name = std::move(name);
    m.records = cards(bytes, pad);
    return m;
}

inline const std::string ASCII_TEXT = "line one of the read-me\r\nline two\r\n";

// A JPEG header and some bytes behind it, not a multiple of 80.
inline Bytes jpegBytes() {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01,
               0x00, 0x00};
    for (int i = 0; i < 300; ++i) b.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    b.push_back(0xFF);
    b.push_back(0xD9);
    return b;
}

// A packed member: form A header, six blanks, "AB", three asterisks, the end mark.
inline PdsMember packedMember(std::string name) {
    Bytes record = {0x00, 0x01, 0x40, 0xC6, 0x00, 0x00, 0x00, 80, 0x05, 0x81, 0xC1, 0xC2, 0x7A, 0x02, 0x5C, 0xFF};
    record.resize(80, 0xFF);
    PdsMember m;
    m.name = std::move(name);
    m.blocks = {record};
    return m;
}

inline Bytes sequentialXmit(const std::vector<std::string>& lines) {
    XmitSpec spec;
    spec.dataSets = {sequentialDataSet("USER1.NOTES", RECFM_F | RECFM_B, 80, 3120, lines)};
    return buildXmit(spec);
}

// The library in "NESTED": text members and, in "DEEPER", a third level.
inline PdsSpec innerLibrary() {
    PdsSpec pds = pdsSpec("USER1.INNER");
    pds.members = {textMember("HELLO", {"HELLO FROM INSIDE"}, IspfStats{}), textMember("WORLD", {"SECOND"}),
                   bytesMember("DEEPER", sequentialXmit({"THIRD LEVEL"}))};
    return pds;
}

// The library; "NESTED" holds innerLibrary(), "NOTES" a sequential data set.
inline PdsSpec distribution() {
    PdsSpec pds = pdsSpec("USER1.DIST");
    pds.members = {
        textMember("JCL", {"//USER1A JOB (ACCT),'TEST'", "//STEP1 EXEC PGM=IEFBR14"}, IspfStats{}),
        bytesMember("README", Bytes(ASCII_TEXT.begin(), ASCII_TEXT.end())),
        bytesMember("PICTURE", jpegBytes()),
        packedMember("PACKED"),
        bytesMember("NESTED", buildPdsXmit(innerLibrary())),
        bytesMember("NOTES", sequentialXmit({"NOTE ONE", "NOTE TWO"})),
    };
    return pds;
}

}  // namespace opl::distributiontest
