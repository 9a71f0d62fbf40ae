// Text extracts of the real source libraries and the sequential sample in
// ../shared/samples, run through the program as a user would. Expected member texts in
// tests/data/text were made by tools/member_text.py, which decodes the raw bytes on its
// own; the record counts come from tests/extract/sample_record_counts.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.h"

namespace opl {
namespace {

using namespace fixture;

std::vector<std::string> splitLines(const std::string& text, const std::string& lineEnd = "\n") {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(lineEnd, from)) != std::string::npos; from = at + lineEnd.size())
        lines.push_back(text.substr(from, at - from));
    EXPECT_EQ(from, text.size()) << "the text ends without a line end";
    return lines;
}

// No control characters: printable ASCII and the Latin-1 letters and signs.
bool printable(const std::string& line) {
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    }
    return true;
}

// Records of each member by sample file and lower-case member name.
std::map<std::string, std::map<std::string, std::size_t>> recordCounts() {
    std::map<std::string, std::map<std::string, std::size_t>> out;
    std::ifstream in(std::string(OPL_SOURCE_DIR) + "/tests/extract/sample_record_counts.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, member;
        std::size_t records = 0;
        fields >> file >> member >> records;
        for (char& c : member) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out[file][member] = records;
    }
    return out;
}

// The member files of one text extract, by name without ".txt".
struct Extract {
    RunResult run;
    std::map<std::string, std::string> members;
};

Extract extractText(const TempDir& dir, const std::string& sample, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"-e", "-all", "-type", "text", "-lrecl", "0"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-out");
    args.push_back(dir.path() + "/&m.txt");
    args.push_back(sample);
    Extract x;
    x.run = runOpl(args);
    for (const std::string& name : listDirectory(dir.path())) {
        if (name.size() < 4 || name.substr(name.size() - 4) != ".txt") continue;
        x.members[name.substr(0, name.size() - 4)] = readFileText(dir.file(name));
    }
    return x;
}

std::string expectedText(const std::string& name) {
    return readFileText(std::string(OPL_SOURCE_DIR) + "/tests/data/text/" + name);
}

struct SampleCase {
    const char* file;
    // Members whose text is kept in tests/data/text as <sample>.<member>.txt.
    std::vector<std::string> kept;
    // Members that are not text (a JPEG): their bytes are translated like any others,
    // so a line feed among them makes lines of its own.
    std::vector<std::string> binary;
};
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.file; }

class SampleText : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleText, EveryMemberExtractsAndReadsRight) {
    const SampleCase& c = GetParam();
    const std::string path = samplePath(std::string(c.file) + ".xmi");
    if (path.empty()) GTEST_SKIP() << "samples not present";
    const std::map<std::string, std::size_t> counts = recordCounts()[std::string(c.file) + ".xmi"];
    ASSERT_FALSE(counts.empty());

    TempDir dir;
    const Extract x = extractText(dir, path, {"-strip", "-tabs", "0", "-unix"});
    ASSERT_EQ(x.run.status, 0) << x.run.err;
    EXPECT_NE(x.run.out.find("Files created:  " + std::to_string(counts.size()) + "\n"), std::string::npos)
        << x.run.out;
    ASSERT_EQ(x.members.size(), counts.size());
    for (const auto& [name, records] : counts) {
        ASSERT_EQ(x.members.count(name), 1u) << name;
        const std::string& text = x.members.at(name);
        if (std::find(c.binary.begin(), c.binary.end(), name) != c.binary.end()) continue;
        const std::vector<std::string> lines = splitLines(text);
        EXPECT_EQ(lines.size(), records) << name;
        for (const std::string& line : lines) {
            EXPECT_TRUE(printable(line)) << name << ": " << line;
            EXPECT_TRUE(line.empty() || line.back() != ' ') << name << ": stripped";
        }
    }
    for (const std::string& kept : c.kept) {
        ASSERT_EQ(x.members.count(kept), 1u) << kept;
        EXPECT_EQ(x.members.at(kept), expectedText(std::string(c.file) + "." + kept + ".txt")) << kept;
    }

    // Compressed to tab stops of 8 and written with CR LF, the same text comes back
    // when the tabs are expanded again; tab compression strips even after -nostrip.
    TempDir tabsDir;
    const Extract tabs = extractText(tabsDir, path, {"-nostrip", "-tabs", "8", "-dos"});
    ASSERT_EQ(tabs.run.status, 0) << tabs.run.err;
    std::size_t tabCount = 0;
    for (const auto& [name, text] : x.members) {
        if (std::find(c.binary.begin(), c.binary.end(), name) != c.binary.end()) continue;
        ASSERT_EQ(tabs.members.count(name), 1u) << name;
        std::string expanded;
        for (const std::string& line : splitLines(tabs.members.at(name), "\r\n")) {
            std::string out;
            for (const char ch : line) {
                if (ch == '\t') {
                    ++tabCount;
                    out.append(8 - out.size() % 8, ' ');
                } else {
                    out += ch;
                }
            }
            expanded += out + "\n";
        }
        EXPECT_EQ(expanded, text) << name;
    }
    EXPECT_GT(tabCount, 0u) << "the sample has blank runs to compress";
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleText,
                         ::testing::ValuesIn(std::vector<SampleCase>{
                             {"pds-fb80", {"snake"}, {"jes2jpg"}},
                             {"pds-jcl", {"$recv370"}, {}},
                             {"pds-clist", {"revinit", "random"}, {}},
                             {"pds-vb255", {"allchars", "$dsorg"}, {}},
                         }),
                         [](const ::testing::TestParamInfo<SampleCase>& info) {
                             std::string name = info.param.file;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// JCL members are jobs: a job card first, then statements and comments that begin
// with // or /*, or in-stream data after a DD *.
TEST(SampleText, JclMembersAreJobs) {
    const std::string path = samplePath("pds-jcl.xmi");
    if (path.empty()) GTEST_SKIP() << "samples not present";
    TempDir dir;
    const Extract x = extractText(dir, path, {"-strip", "-tabs", "0", "-unix"});
    ASSERT_EQ(x.run.status, 0) << x.run.err;
    ASSERT_EQ(x.members.size(), 10u);
    for (const auto& [name, text] : x.members) {
        const std::vector<std::string> lines = splitLines(text);
        ASSERT_FALSE(lines.empty()) << name;
        const std::string& card = lines[0];
        EXPECT_EQ(card.substr(0, 2), "//") << name;
        EXPECT_NE(card.find(" JOB "), std::string::npos) << name << ": " << card;
        bool inStream = false;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), 80u) << name;
            if (line.rfind("//", 0) == 0 || line.rfind("/*", 0) == 0) {
                // A DD statement whose operand is * or DATA starts in-stream data; any
                // other statement or delimiter ends it.
                const std::size_t dd = line.find(" DD ");
                const std::size_t operand = dd == std::string::npos ? dd : line.find_first_not_of(' ', dd + 4);
                inStream = operand != std::string::npos &&
                           (line.compare(operand, 1, "*") == 0 || line.compare(operand, 4, "DATA") == 0);
                continue;
            }
            EXPECT_TRUE(inStream) << name << ": a line outside in-stream data: " << line;
        }
    }
}

// CLIST members are command procedures: every member holds CLIST statements, and the
// sequence numbers in columns 73 to 80, where a member has them, ascend.
TEST(SampleText, ClistMembersAreCommandProcedures) {
    const std::string path = samplePath("pds-clist.xmi");
    if (path.empty()) GTEST_SKIP() << "samples not present";
    TempDir dir;
    const Extract x = extractText(dir, path, {"-strip", "-tabs", "0", "-unix"});
    ASSERT_EQ(x.run.status, 0) << x.run.err;
    ASSERT_EQ(x.members.size(), 9u);
    for (const auto& [name, text] : x.members) {
        const std::vector<std::string> lines = splitLines(text);
        std::size_t statements = 0;
        long lastNumber = -1;
        for (const std::string& line : lines) {
            std::istringstream words(line);
            std::string first;
            words >> first;
            if (first == "PROC" || first == "WRITE" || first == "SET" || first == "IF" || first == "CONTROL" ||
                first == "ALLOC" || first == "FREE" || first == "DO" || first == "END" || first == "EXIT")
                ++statements;
            if (line.size() == 80 && line.find_first_not_of("0123456789", 72) == std::string::npos) {
                const long number = std::stol(line.substr(72));
                EXPECT_GT(number, lastNumber) << name;
                lastNumber = number;
            }
        }
        EXPECT_GT(statements, 0u) << name;
    }
    // A member of the sample that is numbered: every line is.
    const std::vector<std::string> random = splitLines(x.members.at("random"));
    ASSERT_EQ(random.size(), 17u);
    EXPECT_EQ(random.front(), "PROC 1 DIG" + std::string(62, ' ') + "00000100");
    EXPECT_EQ(random.back().substr(72), "00001700");
}

// The data records of a sequential sample, read on the test's own: the file is a stream of
// segments (a length byte that counts the 2-byte header, a flag byte: X'80' first, X'40'
// last, X'20' control record), joined into logical records; the data records are those
// between INMR03 and the next control record.
std::vector<std::string> sequentialDataRecords(const std::string& path) {
    const std::string bytes = readFileText(path);
    std::vector<std::string> records;
    std::string record;
    bool afterInmr03 = false;
    for (std::size_t at = 0; at + 2 <= bytes.size();) {
        const auto length = static_cast<unsigned char>(bytes[at]);
        const auto flags = static_cast<unsigned char>(bytes[at + 1]);
        if (length < 2 || at + length > bytes.size()) break;
        record += bytes.substr(at + 2, length - 2u);
        at += length;
        if ((flags & 0x40) == 0) continue;
        const bool control = (flags & 0x20) != 0;
        if (control) afterInmr03 = record.rfind("\xC9\xD5\xD4\xD9\xF0\xF3", 0) == 0;  // INMR03
        else if (afterInmr03) records.push_back(record);
        record.clear();
    }
    return records;
}

// EBCDIC 1047 to ISO 8859-1 through the published table of ../shared/codepages.
std::string latin1Of(const std::string& ebcdic) {
    std::ifstream in(std::string(OPL_SHARED_DIR) + "/codepages/cp1047.txt");
    std::map<unsigned, unsigned> table;
    for (std::string line; std::getline(in, line);) {
        unsigned b = 0, u = 0;
        if (line[0] != '#' && std::sscanf(line.c_str(), "%2x %4x", &b, &u) == 2) table[b] = u;
    }
    std::string out;
    for (const char c : ebcdic) out.push_back(static_cast<char>(table.at(static_cast<unsigned char>(c))));
    return out;
}

// seq-fb80's writer put its 33 card images into one logical record of 2640 bytes, an
// exact multiple of its LRECL 80: it reads as 33 records.
TEST(SampleText, SequentialSampleRecordsPackedIntoOne) {
    const std::string path = samplePath("seq-fb80.xmi");
    if (path.empty()) GTEST_SKIP() << "samples not present";
    const std::vector<std::string> raw = sequentialDataRecords(path);
    ASSERT_EQ(raw.size(), 1u);
    ASSERT_EQ(raw[0].size(), 2640u);
    std::vector<std::string> expected;
    for (std::size_t at = 0; at < raw[0].size(); at += 80) {
        std::string line = latin1Of(raw[0].substr(at, 80));
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) line.pop_back();
        expected.push_back(line);
    }
    TempDir dir;
    const RunResult r = runOpl(
        {"-e", "-type", "text", "-strip", "-tabs", "0", "-unix", "-lrecl", "0", "-out", dir.file("seq.txt"), path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("created with 33 records"), std::string::npos) << r.out;
    const std::vector<std::string> lines = splitLines(readFileText(dir.file("seq.txt")));
    EXPECT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines, expected);
}

// The dump of the sequential sample: 33 records of 80 bytes, three lines each.
TEST(SampleText, SequentialSampleDump) {
    const std::string path = samplePath("seq-fb80.xmi");
    if (path.empty()) GTEST_SKIP() << "samples not present";
    TempDir dir;
    const RunResult r = runOpl({"-e", "-type", "dump", "-lrecl", "0", "-out", dir.file("seq.dmp"), path});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = splitLines(readFileText(dir.file("seq.dmp")));
    ASSERT_EQ(lines.size(), 1u + 33u * 5u);
    EXPECT_EQ(lines[0], "Dump of ");  // the sample carries no data set name
    for (std::size_t record = 0; record < 33; ++record) {
        EXPECT_EQ(lines[1 + record * 5], "");
        EXPECT_EQ(lines[2 + record * 5], "Record " + std::to_string(record + 1) + "  length 80");
    }
    EXPECT_EQ(lines[3],
              "00000000   6161E7D4 C9E3C1D7 C540D1D6 C2404DF0  F15D6B7D C3D6D7E8 40E3D640 E3C1D7C5   "
              "|//XMITAPE JOB (01),'COPY TO TAPE|");
    EXPECT_EQ(lines.back(),
              "00000040   40404040 40404040 F0F0F0F0 F3F3F0F0" + std::string(86 - 46, ' ') + "|        00003300" +
                  std::string(16, ' ') + "|");
}

}  // namespace
}  // namespace opl
