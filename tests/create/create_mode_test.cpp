// opl -c as a user runs it: round trips through the project's own reader, the refusals of
// bad input, the control records beside a real TSO TRANSMIT file, and Hercules's receiver.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "creation_test_support.h"
#include "program_runner.h"
#include "codepage/translation_tables.h"
#include "xmit/pds_directory.h"
#include "xmit/xmit_file.h"

namespace opl::fixture {
namespace {

namespace fs = std::filesystem;

RunResult create(const std::vector<std::string>& args, const RunSettings& settings = {}) {
    std::vector<std::string> all{"-c", "-from", "NODEA.TESTER", "-to", "NODEB.USERB"};
    all.insert(all.end(), args.begin(), args.end());
    return runOpl(all, settings);
}

RunResult extractAll(const std::string& xmi, const std::string& folder, const std::vector<std::string>& more = {},
                     const std::vector<std::string>& members = {"-all"}) {
    fs::create_directories(folder);
    std::vector<std::string> args{"-e", "-defaults"};
    args.insert(args.end(), members.begin(), members.end());
    args.insert(args.end(), {"-out", folder + "/&m.txt"});
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(xmi);
    return runOpl(args);
}

// Lines of every file of a folder by member name, trailing blanks aside (F records are padded).
std::map<std::string, std::vector<std::string>> folderLines(const std::string& folder) {
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& name : listDirectory(folder)) out[name] = fileLines(folder + "/" + name, true);
    return out;
}

// The ISPF current-lines count of every member.
std::map<std::string, unsigned> ispfLines(const std::string& xmi) {
    std::map<std::string, unsigned> out;
    Result<std::unique_ptr<XmitFile>> opened = XmitFile::open(xmi);
    if (opened.ok()) {
        if (const Result<const DataSetEntry*> d = opened.value()->directory(1); d.ok()) {
            for (const MemberEntry& e : d.value()->directory) {
                std::string name;
                for (int i = 0; i < 8; ++i) name.push_back(static_cast<char>(defaultTranslationTables().ebcdicToAscii[e.bytes[i]]));
                while (!name.empty() && name.back() == ' ') name.pop_back();
                out[name] = (e.bytes[11] & 0x1F) == 15 ? (e.bytes[26] << 8 | e.bytes[27]) : 0xFFFFFFFFu;
            }
        }
    }
    return out;
}

struct SampleCase {
    const char* sample;
    std::vector<std::string> format;
    std::vector<std::string> members = {"-all"};  // the text members; others are binary
};

class SampleRoundTrip : public ::testing::TestWithParam<SampleCase> {};

// The members of a real PDS extracted, created again, extracted again: the same names,
// lines and ISPF line counts.
TEST_P(SampleRoundTrip, MembersComeBackUnchanged) {
    const std::string sample = samplePath(GetParam().sample);
    if (sample.empty()) GTEST_SKIP() << "../shared/samples is absent";
    TempDir dir;
    ASSERT_EQ(extractAll(sample, dir.file("first"), {}, GetParam().members).status, 0);
    std::vector<std::string> args = GetParam().format;
    args.insert(args.end(), {"-out", dir.file("made.xmi"), dir.file("first")});
    const RunResult made = create(args);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(extractAll(dir.file("made.xmi"), dir.file("second")).status, 0);
    const auto first = folderLines(dir.file("first"));
    EXPECT_EQ(folderLines(dir.file("second")), first);
    const auto counts = ispfLines(dir.file("made.xmi"));
    ASSERT_EQ(counts.size(), first.size());
    for (const auto& [file, lines] : first) {
        std::string member = file.substr(0, file.find('.'));
        for (char& c : member) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(counts.at(member), lines.size()) << member;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleRoundTrip,
                         ::testing::Values(SampleCase{"pds-jcl.xmi", {}}, SampleCase{"pds-clist.xmi", {"-recfm", "FB", "-blksize", "3120"}},
                                           SampleCase{"pds-vb255.xmi", {"-recfm", "VB", "-lrecl", "255"}},
                                           SampleCase{"pds-fb80.xmi", {"-blksize", "3200"}, {"-m", "JES2HIST", "SNAKE", "XMIT"}}));

const std::vector<std::string> RAW = {"-type", "convert", "-format", "0", "-lrecl", "0", "-nostrip", "-noascii"};

// The JPEG member of a real PDS, extracted as its bytes, sent again with -binary and
// extracted again: byte for byte the same, a whole number of FB 80 records as it was.
TEST(CreateBinary, SampleJpegMemberComesBackByteForByte) {
    const std::string sample = samplePath("pds-fb80.xmi");
    if (sample.empty()) GTEST_SKIP() << "../shared/samples is absent";
    TempDir dir;
    ASSERT_EQ(extractAll(sample, dir.file("first"), RAW, {"-m", "JES2JPG"}).status, 0);
    const std::string jpeg = readFileText(dir.file("first/jes2jpg.txt"));
    ASSERT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    const RunResult made = create({"-binary", "-out", dir.file("j.xmi"), dir.file("first")});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(extractAll(dir.file("j.xmi"), dir.file("second"), RAW).status, 0);
    EXPECT_EQ(readFileText(dir.file("second/jes2jpg.txt")), jpeg);
}

// A sequential data set extracted, sent again and extracted again: the same lines.
TEST(CreateSequential, SampleComesBackWithItsLines) {
    const std::string sample = samplePath("seq-fb80.xmi");
    if (sample.empty()) GTEST_SKIP() << "../shared/samples is absent";
    TempDir dir;
    ASSERT_EQ(runOpl({"-e", "-defaults", "-out", dir.file("first.txt"), sample}).status, 0);
    const RunResult made = create({"-out", dir.file("s.xmi"), dir.file("first.txt")});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(runOpl({"-e", "-defaults", "-out", dir.file("second.txt"), dir.file("s.xmi")}).status, 0);
    const std::vector<std::string> first = fileLines(dir.file("first.txt"), true);
    EXPECT_EQ(first.size(), 33u);
    EXPECT_EQ(fileLines(dir.file("second.txt"), true), first);
}

TEST(CreateSequential, FileBecomesSequentialDataSetWithItsLines) {
    TempDir dir;
    writeText(dir.file("notes.txt"), "FIRST LINE\r\n\tTABBED\nlast without end");
    const RunResult made = create({"-out", dir.file("n.xmi"), dir.file("notes.txt")});
    ASSERT_EQ(made.status, 0) << made.err;
    const RunResult summary = runOpl({"-s", dir.file("n.xmi")});
    EXPECT_NE(summary.out.find("Sequential"), std::string::npos);
    EXPECT_NE(summary.out.find("TESTER.NOTES.TXT"), std::string::npos) << summary.out;
    ASSERT_EQ(runOpl({"-e", "-defaults", "-out", dir.file("back.txt"), dir.file("n.xmi")}).status, 0);
    EXPECT_EQ(fileLines(dir.file("back.txt"), true),
              (std::vector<std::string>{"FIRST LINE", "        TABBED", "last without end"}));
}

// Binary members come back byte for byte (F's last record padded with X'00').
TEST(CreateBinary, MembersComeBackByteForByte) {
    TempDir dir;
    fs::create_directories(dir.file("in"));
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7));
    writeText(dir.file("in/blob.bin"), bytes);
    const struct {
        const char* recfm;
        std::size_t padded;
    } cases[] = {{"FB", 1040}, {"U", 1000}, {"VB", 1000}};
    for (const auto& c : cases) {
        const std::string xmi = dir.file(std::string("b") + c.recfm + ".xmi");
        const RunResult made = create({"-binary", "-recfm", c.recfm, "-out", xmi, dir.file("in")});
        ASSERT_EQ(made.status, 0) << c.recfm << made.err;
        const std::string out = dir.file(std::string("out") + c.recfm);
        ASSERT_EQ(extractAll(xmi, out, {"-type", "convert", "-format", "0", "-lrecl", "0", "-nostrip", "-noascii"}).status, 0);
        std::string expected = bytes;
        expected.resize(c.padded, '\0');
        EXPECT_EQ(readFileText(out + "/blob.txt"), expected) << c.recfm;
        EXPECT_EQ(ispfLines(xmi).at("BLOB"), 0xFFFFFFFFu) << "binary members have no statistics";
    }
}

struct BadCase {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&)> arrange;  // the arguments after -c
    const char* message;
    bool utf8 = false;  // CODEPAGE_ASCII=1208
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

// Each is refused with a message and status 12, and nothing is written.
TEST_P(BadInput, RefusedAndNothingWritten) {
    TempDir dir;
    fs::create_directories(dir.file("in"));
    const std::vector<std::string> args = GetParam().arrange(dir);
    RunSettings settings;
    if (GetParam().utf8) settings.env = {{"CODEPAGE_ASCII", "1208"}};
    const RunResult r = create(args, settings);
    EXPECT_EQ(r.status, 12) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    for (const std::string& name : listDirectory(dir.path())) EXPECT_NE(name.rfind(".out", 0), 0u) << name;
    EXPECT_FALSE(fileExists(dir.file("out.xmi")));
}

std::vector<std::string> withOut(const TempDir& d, std::vector<std::string> inputs) {
    std::vector<std::string> args{"-out", d.file("out.xmi")};
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadCase{"EmptyFolder", [](const TempDir& d) { return withOut(d, {d.file("in")}); }, "holds no files"},
        BadCase{"MemberNameRefused",
                [](const TempDir& d) {
                    writeText(d.file("in/9lives.txt"), "A\n");
                    return withOut(d, {d.file("in")});
                },
                "member name \"9LIVES\""},
        BadCase{"TwoFilesOneName",
                [](const TempDir& d) {
                    writeText(d.file("in/alpha.jcl"), "A\n");
                    writeText(d.file("in/ALPHA.txt"), "B\n");
                    return withOut(d, {d.file("in")});
                },
                "both give member name ALPHA"},
        BadCase{"LongLine",
                [](const TempDir& d) {
                    writeText(d.file("in/long.txt"), "short\n" + std::string(81, 'X') + "\n");
                    return withOut(d, {d.file("in")});
                },
                "long.txt:2: the line is longer than the 80 bytes"},
        BadCase{"UnmappableCharacter",
                [](const TempDir& d) {
                    writeText(d.file("in/euro.txt"), "price\n\xE2\x82\xAC 5\n");
                    return withOut(d, {"-recfm", "VB", d.file("in")});
                },
                "euro.txt:2: character U+20AC has no form in EBCDIC code page 1047", true},
        BadCase{"OutputIsAnInput",
                [](const TempDir& d) {
                    writeText(d.file("in/a.txt"), "A\n");
                    return std::vector<std::string>{"-replace", "-out", d.file("in/a.txt"), d.file("in")};
                },
                "is one of the inputs"},
        BadCase{"ExistingWithoutReplace",
                [](const TempDir& d) {
                    writeText(d.file("in/a.txt"), "A\n");
                    writeText(d.file("kept.xmi"), "old");
                    return std::vector<std::string>{"-out", d.file("kept.xmi"), d.file("in")};
                },
                "exists: -replace replaces it"},
        BadCase{"OverStatisticsLimit",
                [](const TempDir& d) {
                    writeText(d.file("in/big.txt"), std::string(70000, '\n'));
                    return withOut(d, {d.file("in")});
                },
                "more than the 65535 that ISPF statistics count"},
        BadCase{"DataSetNameRefused",
                [](const TempDir& d) {
                    writeText(d.file("in/a.txt"), "A\n");
                    return withOut(d, {"-dsn", "USER.TOOLONGQUALIFIER", d.file("in")});
                },
                "Data set name USER.TOOLONGQUALIFIER is not"},
        BadCase{"MissingFile", [](const TempDir& d) { return withOut(d, {d.file("in/none.txt")}); }, "none.txt"},
        BadCase{"FifoGivenForFile",
                [](const TempDir& d) {
                    ::mkfifo(d.file("pipe").c_str(), 0600);
                    return withOut(d, {d.file("pipe")});
                },
                "pipe is not a regular file or a folder"},
        BadCase{"FolderBesideFile",
                [](const TempDir& d) {
                    writeText(d.file("a.txt"), "A\n");
                    return withOut(d, {d.file("a.txt"), d.file("in")});
                },
                "is a folder: a folder is transmitted alone"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(CreateOptions, TruncAndSubstTakeWhatIsRefusedOtherwise) {
    TempDir dir;
    writeText(dir.file("w.txt"), std::string(90, 'A') + "\n\xE2\x82\xAC\n");
    RunSettings utf8;
    utf8.env = {{"CODEPAGE_ASCII", "1208"}};
    ASSERT_EQ(create({"-trunc", "-subst", "-out", dir.file("w.xmi"), dir.file("w.txt")}, utf8).status, 0);
    ASSERT_EQ(runOpl({"-e", "-defaults", "-nostrip", "-out", dir.file("back.txt"), dir.file("w.xmi")}).status, 0);
    const std::vector<std::string> lines = fileLines(dir.file("back.txt"), true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(80, 'A'));
    EXPECT_EQ(lines[1], "\x1A");  // X'3F', the substitute, comes back as SUB
}

TEST(CreateOptions, UnreadableFileRefused) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    writeText(dir.file("secret.txt"), "A\n");
    ::chmod(dir.file("secret.txt").c_str(), 0);
    const RunResult r = create({"-out", dir.file("o.xmi"), dir.file("secret.txt")});
    EXPECT_EQ(r.status, 12);
    EXPECT_NE(r.err.find("secret.txt: open error"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir.file("o.xmi")));
}

TEST(CreateOptions, LinksInFolderSkippedWithNote) {
    TempDir dir;
    fs::create_directories(dir.file("in"));
    writeText(dir.file("in/real.txt"), "A\n");
    fs::create_symlink(dir.file("in/real.txt"), dir.file("in/link.txt"));
    const RunResult r = create({"-out", dir.file("o.xmi"), dir.file("in")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("link.txt is a link, skipped"), std::string::npos) << r.err;
    EXPECT_EQ(ispfLines(dir.file("o.xmi")).size(), 1u);
}

TEST(CreateOptions, MessageDataSetSentFirst) {
    TempDir dir;
    writeText(dir.file("msg.txt"), "Here is the JCL.\n");
    writeText(dir.file("job.jcl"), "//JOB JOB\n");
    ASSERT_EQ(create({"-message", dir.file("msg.txt"), "-out", dir.file("m.xmi"), dir.file("job.jcl")}).status, 0);
    const RunResult listed = runOpl({"-l", "-file", "1", dir.file("m.xmi")});
    EXPECT_NE(listed.out.find("Here is the JCL."), std::string::npos) << listed.out << listed.err;
    const RunResult summary = runOpl({"-s", dir.file("m.xmi")});
    EXPECT_NE(summary.out.find("Messages"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("Sequential"), std::string::npos) << summary.out;
}

// The control records carry the text units that TSO TRANSMIT writes, in its order, and the
// unload's header the same layout as a real z/OS unload of an FB 80 library.
TEST(CreateStructure, ControlRecordsAndUnloadMatchRealTransmit) {
    const std::string sample = samplePath("pds-jcl.xmi");
    if (sample.empty()) GTEST_SKIP() << "../shared/samples is absent";
    TempDir dir;
    ASSERT_EQ(extractAll(sample, dir.file("m")).status, 0);
    ASSERT_EQ(create({"-dsn", "RPF.V1R8M8.SRPFJCL", "-blksize", "3120", "-out", dir.file("c.xmi"), dir.file("m")}).status, 0);
    const std::vector<ReadRecord> real = readLogicalRecords(sample), made = readLogicalRecords(dir.file("c.xmi"));
    ASSERT_GE(real.size(), 8u);
    ASSERT_GE(made.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recordName(made[i]), recordName(real[i]));
        EXPECT_EQ(textUnitKeys(made[i]), textUnitKeys(real[i])) << recordName(real[i]);
    }
    // INMR02 IEBCOPY: DSORG, type, LRECL, BLKSIZE and RECFM byte for byte (INMSIZE and
    // INMDIR follow the space used); the name as it was.
    const auto bytes = [](const ReadRecord& r, std::size_t from, std::size_t n) {
        return std::vector<std::uint8_t>(r.data.begin() + static_cast<long>(from), r.data.begin() + static_cast<long>(from + n));
    };
    EXPECT_EQ(bytes(made[1], 31, 37), bytes(real[1], 31, 37));
    EXPECT_EQ(bytes(made[1], made[1].data.size() - 26, 26), bytes(real[1], real[1].data.size() - 26, 26));
    // COPYR1: 52 bytes, the same up to the device data but for the SMS flags at 12.
    ASSERT_EQ(made[4].data.size(), real[4].data.size());
    EXPECT_EQ(bytes(made[4], 0, 12), bytes(real[4], 0, 12));
    EXPECT_EQ(bytes(made[4], 13, 23), bytes(real[4], 13, 23));
    // COPYR2: 276 bytes, one extent.
    EXPECT_EQ(made[5].data.size(), 276u);
    EXPECT_EQ(made[5].data[0], 1);
    EXPECT_EQ(made[5].data[16], real[5].data[16]);
    // The directory: whole 276-byte blocks and 12 zero bytes; ISPF entries of 15 halfwords.
    EXPECT_EQ(made[6].data.size() % 276, 12u);
    EXPECT_EQ(made[6].data[12 + 8 + 2 + 11], real[6].data[12 + 8 + 2 + 11]);
    // Member data: count field, then a block of whole FB 80 records.
    EXPECT_EQ((made[7].data[10] << 8 | made[7].data[11]) % 80, 0);
    EXPECT_EQ(recordName(made.back()), "INMR06");
    EXPECT_EQ(fs::file_size(dir.file("c.xmi")) % 80, 0u);
}

bool haveHercules() {
    return std::system("command -v dasdload >/dev/null 2>&1 && command -v dasdpdsu >/dev/null 2>&1") == 0;
}

// Hercules's own receiver loads the created file onto a 3390 image; its unload of every
// member equals the source files.
TEST(CreateHercules, DasdloadReceivesWhatWasCreated) {
    if (!haveHercules()) GTEST_SKIP() << "dasdload and dasdpdsu (Debian package hercules) are not installed";
    TempDir dir;
    fs::create_directories(dir.file("in"));
    writeText(dir.file("in/alpha.jcl"), "//ALPHA JOB 1\n//S1 EXEC PGM=IEFBR14\n");
    writeText(dir.file("in/beta.rexx"), "/* REXX */\nsay 'hello'\n\nexit 0\n");
    std::string many;
    for (int i = 0; i < 500; ++i) many += "LINE " + std::to_string(i) + "\n";
    writeText(dir.file("in/gamma.txt"), many);
    for (const char* recfm : {"FB", "VB"}) {
        const std::string xmi = dir.file(std::string("h") + recfm + ".xmi");
        ASSERT_EQ(create({"-recfm", recfm, "-dsn", "TESTER.HERC", "-out", xmi, dir.file("in")}).status, 0);
        const std::string ctl = dir.file("load.ctl");
        writeText(ctl, "WORK01 3390\nSYSVTOC VTOC TRK 1\nTESTER.HERC XMIT " + xmi + " CYL 1\n");
        const std::string image = dir.file(std::string("w") + recfm + ".3390");
        // Now and then, on a busy machine, dasdload aborts in its own heap handling ("double
        // free or corruption") before it reads the file; a file it cannot take fails every
        // run with its message, so a run ended by a signal is tried again, twice at most.
        int loaded = -1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            fs::remove(image);
            loaded = std::system(("dasdload -0 " + ctl + " " + image + " >" + dir.file("load.log") + " 2>&1").c_str());
            if (!(WIFSIGNALED(loaded) || (WIFEXITED(loaded) && WEXITSTATUS(loaded) > 128))) break;
        }
        ASSERT_EQ(loaded, 0) << readFileText(dir.file("load.log"));
        const std::string out = dir.file(std::string("u") + recfm);
        fs::create_directories(out);
        for (const char* name : {"alpha.jcl", "beta.rexx", "gamma.txt"}) {
            std::string member = std::string(name).substr(0, std::string(name).find('.'));
            const std::vector<std::string> source = fileLines(dir.file(std::string("in/") + name), true);
            if (std::string(recfm) == "FB") {
                // dasdpdsu unloads F members as ASCII lines.
                ASSERT_EQ(std::system(("cd " + out + " && dasdpdsu " + image + " TESTER.HERC ASCII >/dev/null 2>&1").c_str()), 0);
                EXPECT_EQ(fileLines(out + "/" + member + ".mac", true), source) << name;
                continue;
            }
            // dasdcat gives a V member's blocks as they lie on the disk: BDW, RDW, EBCDIC data.
            for (char& c : member) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const std::string raw = out + "/" + member + ".raw";
            // (dasdcat's status is not 0 even when it has printed the member.)
            const int catStatus = std::system(("dasdcat -i " + image + " TESTER.HERC/" + member + " >" + raw + " 2>/dev/null").c_str());
            ASSERT_NE(catStatus, -1);
            const std::string blocks = readFileText(raw);
            ASSERT_FALSE(blocks.empty()) << member;
            std::vector<std::string> lines;
            for (std::size_t b = 0; b + 4 <= blocks.size();) {
                const std::size_t blockLength = static_cast<unsigned char>(blocks[b]) << 8 | static_cast<unsigned char>(blocks[b + 1]);
                ASSERT_GE(blockLength, 4u);
                for (std::size_t r = b + 4; r + 4 <= b + blockLength;) {
                    const std::size_t n = static_cast<unsigned char>(blocks[r]) << 8 | static_cast<unsigned char>(blocks[r + 1]);
                    ASSERT_GE(n, 4u);
                    std::string line;
                    for (std::size_t k = r + 4; k < r + n; ++k)
                        line.push_back(static_cast<char>(defaultTranslationTables().ebcdicToAscii[static_cast<unsigned char>(blocks[k])]));
                    lines.push_back(line);
                    r += n;
                }
                b += blockLength;
            }
            EXPECT_EQ(lines, source) << name;
        }
    }
}

}  // namespace
}  // namespace opl::fixture
