#include <gtest/gtest.h>

#include <filesystem>

#include "program_runner.h"
#include "tape_builder.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

const std::string BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";

Bytes validFile() {
    XmitSpec spec;
    spec.dataSets.push_back(sequentialDataSet("A.B", RECFM_F | RECFM_B, 80, 3200, {"ONE", "TWO", "THREE"}));
    return buildXmit(spec);
}

// The cards of a file with a line end after each, as a text-mode transfer leaves them.
Bytes withLineEnds(const Bytes& bytes, const std::string& lineEnd) {
    Bytes out;
    // Steps by 80-byte cards; the minimum keeps a shorter last card from being read past its end.
    for (std::size_t at = 0; at < bytes.size(); at += 80) {
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + 80, bytes.size())));
        out.insert(out.end(), lineEnd.begin(), lineEnd.end());
    }
    return out;
}

// EBCDIC to ASCII through the inverse of the fixture's own table.
Bytes inAscii(const Bytes& bytes) {
    std::string all(256, '\0');
    for (int c = 0; c < 256; ++c) all[static_cast<std::size_t>(c)] = static_cast<char>(c);
    const Bytes toEbcdic = ebcdic(all);
    // Inverts the table: if character c is encoded as e, then entry e holds c. Entries start at
    // zero in case a byte is not reached.
    std::uint8_t toAscii[256] = {};
    for (int c = 0; c < 256; ++c) toAscii[toEbcdic[static_cast<std::size_t>(c)]] = static_cast<std::uint8_t>(c);
    Bytes out;
    for (std::uint8_t b : bytes) out.push_back(toAscii[b]);
    return out;
}

Bytes tapeImage() {
    TapeSpec tape;
    tape.files = {tapeFile("USER1.DATA", "FB", 80, 800, {ebcdicPadded("HELLO", 80)})};
    return buildAwsTape(tape);
}

Bytes replaced(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// A first chunk that does not start a block: the rest follows it as a tape's chunks do.
Bytes unlabeledTapeWithBadFirstFlags() {
    TapeSpec tape;
    tape.labeled = false;
    tape.files = {tapeFile("", "U", 0, 0, {ebcdic("ONE"), ebcdic("TWO")})};
    return replaced(buildAwsTape(tape), 4, 0x20);
}

Bytes prefixed(const std::string& magic, const Bytes& rest) {
    Bytes out(magic.begin(), magic.end());
    // The final size is fixed at 160, so a long rest is cut and a short one is filled with zeros.
    out.insert(out.end(), rest.begin(), rest.end());
    out.resize(160, 0);  // a size that passes the file-size check, so the hint does not rest on it
    return out;
}

// A control record that is not INMR01 fills the first card; the segment after it is 10
// bytes long, so byte 80 is X'0A' with no line end anywhere else.
Bytes tenByteSegmentAtCard() {
    Bytes b(240, 0x40);
    b[0] = 80;
    b[1] = 0xE0;
    b[80] = 10;
    b[81] = 0xC0;
    b[90] = 150;
    b[91] = 0xC0;
    return b;
}

TEST(OpenHints, FollowTheMessage) {
    TempDir dir;
    const Bytes xmit = validFile();
    const struct {
        const char* name;
        Bytes bytes;
        std::string hint;  // empty: no hint
    } cases[] = {
        {"empty.xmi", {}, "hint: the file is empty (0 bytes)"},
        {"gzip.xmi", prefixed(std::string("\x1F\x8B\x08\x00", 4), xmit), "hint: the file is compressed (gzip): unpack it first"},
        {"zip.xmi", prefixed("PK\x03\x04", xmit), "hint: the file is compressed (zip): unpack it first"},
        {"crlf.xmi", withLineEnds(xmit, "\r\n"),
         "hint: the file went through a text-mode transfer (line ends every 80 bytes): transfer it in binary mode"},
        {"lf.xmi", withLineEnds(xmit, "\n"),
         "hint: the file went through a text-mode transfer (line ends every 80 bytes): transfer it in binary mode"},
        {"ascii.xmi", inAscii(xmit),
         "hint: the file went through a text-mode transfer (records in ASCII): transfer it in binary mode"},
        {"both.xmi", withLineEnds(inAscii(xmit), "\r\n"),
         "hint: the file went through a text-mode transfer (records in ASCII, line ends every 80 bytes): "
         "transfer it in binary mode"},
        {"vol1.aws", replaced(tapeImage(), 2, 0x50), "hint: the file looks like a tape image (AWS or HET) whose first chunk header is damaged"},
        {"flags.aws", unlabeledTapeWithBadFirstFlags(), "hint: the file looks like a tape image (AWS or HET) whose first chunk header is damaged"},
        {"png.xmi", prefixed("\x89PNG\r\n\x1A\n", {}), ""},
        {"segment10.xmi", tenByteSegmentAtCard(), ""},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        const RunResult r = runOpl({"-s", path});
        EXPECT_EQ(r.status, 16) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        const std::string first = BANNER + path + ": Invalid TSO TRANSMIT file (";
        ASSERT_EQ(r.err.rfind(first, 0), 0u) << c.name << ": " << r.err;
        const std::size_t end = r.err.find('\n', first.size());
        ASSERT_NE(end, std::string::npos) << c.name;
        EXPECT_EQ(r.err.substr(end + 1), c.hint.empty() ? "" : c.hint + "\n") << c.name;
    }
    std::filesystem::create_directory(dir.file("folder"));
    const RunResult folder = runOpl({"-l", dir.file("folder")});
    EXPECT_EQ(folder.status, 16);
    EXPECT_EQ(folder.err, BANNER + dir.file("folder") + ": Invalid TSO TRANSMIT file (bad file size)\nhint: " +
                              dir.file("folder") + " is a directory: name a transmitted file\n");
}

// The trace shows the file closed after the message and its hint, for a file that opens
// but is no transmitted file, or holds no data set.
TEST(OpenHints, DamagedFileIsReportedBeforeItIsClosed) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    Bytes none = buildXmit(XmitSpec{});
    none.resize(160, 0x40);  // two cards, as the size check wants
    ASSERT_TRUE(writeFile(dir.file("none.xmi"), none));
    const struct {
        std::string path;
        std::string report;
    } cases[] = {
        {dir.file("folder"), dir.file("folder") + ": Invalid TSO TRANSMIT file (bad file size)\nhint: " +
                                 dir.file("folder") + " is a directory: name a transmitted file\n"},
        {dir.file("none.xmi"), "No transmitted files found in " + dir.file("none.xmi") + "\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = runOpl({"-l", "-iotrace", "2", c.path});
        EXPECT_EQ(r.status, 16) << c.path;
        EXPECT_EQ(r.err, BANNER + "File \"" + c.path + "\" opened for rb.\n" + c.report + "File \"" + c.path +
                             "\" closed.\n");
    }
}

// A pipe or a device has no size to judge by: whatever it held, the hint says so and never
// that it is empty.
TEST(OpenHints, PipesAndDevicesAreNoFiles) {
    const std::string hint = "hint: the input is a pipe or device: save it to a file first\n";
    const Bytes xmit = validFile();
    RunSettings piped;
    piped.input.assign(xmit.begin(), xmit.end());
    piped.inputSource = InputSource::pipe;
    const RunResult pipe = runOpl({"-s", "/dev/stdin"}, piped);
    EXPECT_EQ(pipe.status, 16);
    EXPECT_EQ(pipe.out, "");
    ASSERT_GE(pipe.err.size(), hint.size());
    EXPECT_EQ(pipe.err.substr(pipe.err.size() - hint.size()), hint) << pipe.err;
    for (const char* device : {"/dev/null", "/dev/urandom"}) {
        if (!std::filesystem::exists(device)) continue;
        const RunResult r = runOpl({"-l", device});
        EXPECT_EQ(r.status, 16) << device;
        EXPECT_EQ(r.err, BANNER + device + ": Invalid TSO TRANSMIT file (bad file size)\n" + hint) << device;
    }
}

}  // namespace
}  // namespace opl
