/*
 * Checks that the kind of an input is told from its leading bytes. The fixtures build one good
 * transmitted file and two good tape images in memory; most of the other rows change a single byte
 * of these, so that each shows one rule of the detection. The second test repeats the check on
 * files whose names suggest the wrong kind.
 */
#include "tape/input_kind.h"

#include <gtest/gtest.h>

#include "program_runner.h"
#include "tape_builder.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

Bytes transmitted() {
    XmitSpec spec;
    spec.dataSets.push_back(sequentialDataSet("A.B", RECFM_F | RECFM_B, 80, 3200, {"ONE"}));
    return buildXmit(spec);
}

Bytes labeledTape() {
    TapeSpec tape;
    tape.files = {tapeFile("USER1.DATA", "FB", 80, 800, {ebcdicPadded("HELLO", 80)})};
    return buildAwsTape(tape);
}

Bytes unlabeledTapeStartingWithATapeMark() {
    TapeSpec tape;
    tape.labeled = false;
    // A U file without records has no blocks, so without labels it adds just its tape mark, and
    // the image begins with that.
    TapeFileSpec empty = tapeFile("", "U", 0, 0, {});
    tape.files = {empty, tapeFile("", "U", 0, 0, {ebcdic("DATA")})};
    return buildAwsTape(tape);
}

Bytes replaced(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

TEST(InputKind, ToldFromTheFirstBytes) {
    const Bytes tape = labeledTape();
    // These two checks guard the table below, whose rows patch bytes 2 and 4 and count on what the
    // builder put there.
    ASSERT_EQ(tape[2] | (tape[3] << 8), 0);  // the first chunk follows nothing
    ASSERT_EQ(unlabeledTapeStartingWithATapeMark()[4] & 0x40, 0x40);
    // The labeled tape starts with VOL1, whose 80 bytes fit one chunk, so its flags byte is 0xA0.
    // The patched rows thus test 0xA1 and 0xA3, while 0x90 drops the end bit and sets one the
    // builder does not use.
    const struct {
        const char* what;
        Bytes head;
        InputKind kind;
    } cases[] = {
        {"a transmitted file", transmitted(), InputKind::TRANSMITTED},
        {"a labeled AWS image", tape, InputKind::TAPE_IMAGE},
        {"an image that starts with a tape mark", unlabeledTapeStartingWithATapeMark(), InputKind::TAPE_IMAGE},
        {"a HET image (zlib flag)", replaced(tape, 4, static_cast<std::uint8_t>(tape[4] | 0x01)), InputKind::TAPE_IMAGE},
        {"a chunk header with a previous length", replaced(tape, 2, 1), InputKind::OTHER},
        {"unknown chunk flags", replaced(tape, 4, 0x90), InputKind::OTHER},
        {"a compression code of no method", replaced(tape, 4, static_cast<std::uint8_t>(tape[4] | 0x03)),
         InputKind::OTHER},
        {"a block start without data", Bytes{0, 0, 0, 0, 0xA0, 0}, InputKind::OTHER},
        {"a tape mark with data", Bytes{4, 0, 0, 0, 0x40, 0, 1, 2, 3, 4}, InputKind::OTHER},
        {"INMR01 without the control flag", replaced(transmitted(), 1, 0xC0), InputKind::OTHER},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, InputKind::OTHER},
        {"fewer bytes than a chunk header", Bytes{1, 0, 0}, InputKind::OTHER},
        {"nothing", Bytes{}, InputKind::OTHER},
    };
    // The row's text is printed on a mismatch, as the loop alone would not tell which case failed.
    for (const auto& c : cases) EXPECT_EQ(inputKindOf(c.head.data(), c.head.size()), c.kind) << c.what;
}

TEST(InputKind, NotFromTheName) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("tape.xmi"), labeledTape()));
    ASSERT_TRUE(writeFile(dir.file("file.aws"), transmitted()));
    EXPECT_EQ(inputKindOfFile(dir.file("tape.xmi")), InputKind::TAPE_IMAGE);
    EXPECT_EQ(inputKindOfFile(dir.file("file.aws")), InputKind::TRANSMITTED);
    // A missing file and a folder are expected to give OTHER, not an exception.
    EXPECT_EQ(inputKindOfFile(dir.file("missing.aws")), InputKind::OTHER);
    EXPECT_EQ(inputKindOfFile(dir.path()), InputKind::OTHER);
}

}  // namespace
}  // namespace opl
