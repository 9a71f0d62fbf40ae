/*
 * Checks the member list of the text report on three levels: the packed date formatter alone,
 * single lines made in this process through memberListLine, and the whole output of the program
 * run with -l. Built fixtures start from a base member whose fields one case at a time changes,
 * and the expected line is put together from texts at fixed columns. The run tests replace the
 * varying file path by "F" so that complete outputs can be compared. The last tests compare sample
 * files with stored lists.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "frontend/member_list_report.h"
#include "pds_builder.h"
#include "program_runner.h"
#include "xmit/pds_directory.h"
#include "xmit/xmit_file.h"

namespace opl {
namespace {

using namespace fixture;

// Expected at the start of standard error in the runs below, also when the listing succeeds, so
// the report on standard output stays free of it.
const std::string BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";
// The leading newline is the blank line between the summary block and the heading. Both headings
// share their first two columns, and the column numbers used in the expected lines follow these
// texts.
const std::string SOURCE_HEADING = "\nMember    Alias of  Ver.Mod  -Created--  --Last Changed--  User\n";
const std::string LOAD_HEADING = "\nMember    Alias of  Size    Entry   AMODE  RMODE  AC  ------Attributes-------\n";

// The summary block of a one-PDS fixture file written as "F".
std::string summaryOf(const PdsSpec& pds) {
    // Format U is both top bits together, so it is tested before the blocking bit. Nothing here
    // yields a V format; a fixture with variable-length records would need its own text.
    const char* recfm = (pds.recfm & 0xC0) == 0xC0 ? "U" : (pds.recfm & RECFM_B) ? "FB" : "F";
    return "File:      F\nFrom Node: NODE1\nFrom User: USER1\nExported:  2024-01-31 at 12:34:56\nType:      PDS\n"
           "DSN:       " + pds.dsn + "\nRECFM:     " + recfm + "\nLRECL:     " + std::to_string(pds.lrecl) +
           "\nBLKSIZE:   " + std::to_string(pds.blksize) + "\n";
}

// Runs -l on the bytes with the extra options in front of the path. Each run has its own temporary
// directory, so the path is replaced by "F" in both streams before anything is compared.
RunResult listOf(const Bytes& bytes, const std::vector<std::string>& extra = {}, const std::string& input = "") {
    TempDir dir;
    const std::string path = dir.file("f.xmi");
    EXPECT_TRUE(writeFile(path, bytes));
    std::vector<std::string> args{"-l"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    RunSettings settings;
    settings.input = input;
    RunResult r = runOpl(args, settings);
    // Searches from the start again after each replacement, and ends because "F" cannot contain
    // the path.
    for (std::string* s : {&r.out, &r.err})
        for (std::size_t at; (at = s->find(path)) != std::string::npos;) s->replace(at, path.size(), "F");
    return r;
}

// The report lines of a one-PDS file, made in this process.
std::vector<std::string> linesOf(const PdsSpec& pds) {
    TempDir dir;
    const std::string path = dir.file("f.xmi");
    EXPECT_TRUE(writeFile(path, buildPdsXmit(pds)));
    std::vector<std::string> lines;
    const Result<std::unique_ptr<XmitFile>> opened = XmitFile::open(path);
    EXPECT_TRUE(opened.ok()) << opened.message();
    // Returns no lines after a failure, which the callers catch by asserting the number of lines
    // before they index into them.
    if (opened.failed()) return lines;
    // Data sets are numbered from 1.
    const Result<const DataSetEntry*> d = opened.value()->directory(1);
    EXPECT_TRUE(d.ok()) << d.message();
    // Makes one line per directory entry, in directory order, so an alias gets a line of its own.
    if (d.ok())
        for (std::size_t i = 0; i < d.value()->directory.size(); ++i) lines.push_back(memberListLine(defaultTranslationTables(), *d.value(), i));
    return lines;
}

// A line of `width` blanks with texts at their columns.
std::string columns(std::size_t width, const std::map<std::size_t, std::string>& texts) {
    std::string line(width, ' ');
    for (const auto& [column, text] : texts) {
        // The width is a minimum: a text that runs past it lengthens the line. Blanks up to the
        // width are kept, so columns(18, {{0, "MEM"}}) is "MEM" and 15 blanks.
        if (line.size() < column + text.size()) line.resize(column + text.size(), ' ');
        line.replace(column, text.size(), text);
    }
    return line;
}

// ---- Dates ----

TEST(PackedDates, FollowTheReportRules) {
    struct Case {
        std::uint32_t date;
        const char* expected;  // nullptr: invalid
    };
    // The digits are years since 1900, then the day of the year, then the sign: 0107031F is 1900 +
    // 107 and day 31. Day 60 is 1 March in 2007 but 29 February in the leap years 2000 and 2008.
    // The accepted dates run from 1975 to 2049, the sign must be F, and a zero date with sign F is
    // valid and prints as ten blanks.
    const Case cases[] = {
        {0x0107031F, "2007-01-31"}, {0x0107060F, "2007-03-01"}, {0x0108060F, "2008-02-29"},
        {0x0107059F, "2007-02-28"}, {0x0100060F, "2000-02-29"}, {0x0107365F, "2007-12-31"},
        {0x0108366F, "2008-12-31"}, {0x0075001F, "1975-01-01"}, {0x0026352F, nullptr} /* 1926 */,
        {0x0074365F, nullptr},      {0x0107366F, nullptr} /* day 367 after the shift */,
        {0x0108367F, nullptr},      {0x0108000F, nullptr},      {0x0150000F, nullptr} /* day 0 */,
        {0x0150001F, nullptr} /* above 150000 */, {0x0149365F, "2049-12-31"},
        {0x0000000F, "          "}, {0x0000000C, nullptr} /* zero, but sign C */,
        {0x0107031C, nullptr},      {0x0107031D, nullptr},      {0x0107031A, nullptr},
        {0x01A7031F, nullptr},      {0x010703FF, nullptr},      {0x00000000, nullptr} /* sign 0 */,
    };
    for (const Case& c : cases) {
        // The formatter reads the four bytes in stored order, high byte first, whatever the byte
        // order of the machine running the test.
        const Bytes b = be(c.date, 4);
        const auto got = formatPackedDate(ByteView(b.data(), b.size()));
        if (c.expected == nullptr) {
            // The fallback text serves the failure message only; it keeps value_or from needing a
            // value when the date was rejected, as it should be.
            EXPECT_FALSE(got.has_value()) << std::hex << c.date << " gave " << got.value_or("");
        } else {
            ASSERT_TRUE(got.has_value()) << std::hex << c.date;
            EXPECT_EQ(*got, c.expected) << std::hex << c.date;
        }
    }
}

// ---- Lines of source libraries ----

IspfStats baseStats() {
    // The base of the source library cases. FULL spells out the line these values give, so a
    // change here has to be made there too.
    IspfStats s;
    s.version = 1;
    s.modification = 5;
    s.created = 0x0107031F;
    s.changed = 0x0108060F;
    s.hour = 0x09;
    s.minute = 0x05;
    s.user = "JOE";
    return s;
}

// A member without usable statistics still fills the name and alias columns with blanks: 8 for the
// name, 2 between, 8 for the alias.
const std::string NAME_ONLY = columns(18, {{0, "MEM"}});

// One case: edit changes the base member before the library is built, and expected is the complete
// line. The name becomes part of the test's name, and PrintTo makes a failure show it instead of
// the bytes of the struct.
struct SourceLine {
    const char* name;
    std::function<void(PdsMember&)> edit;
    std::string expected;
    friend void PrintTo(const SourceLine& c, std::ostream* os) { *os << c.name; }
};

class SourceLines : public ::testing::TestWithParam<SourceLine> {};

TEST_P(SourceLines, ShowStatisticsInTheirColumns) {
    PdsSpec pds = pdsSpec();
    pds.members = {textMember("MEM", {"LINE ONE"}, baseStats())};
    // The edit must come before linesOf, which builds the file from the specification as it stands
    // then.
    GetParam().edit(pds.members[0]);
    const std::vector<std::string> lines = linesOf(pds);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], GetParam().expected);
}

const std::string FULL = NAME_ONLY + "    1.005  2007-01-31  2008-02-29 09:05  JOE";
// Ends in the two blanks that separate the time from the user, because the line is not trimmed
// when there is no user.
const std::string WITHOUT_USER = NAME_ONLY + "    1.005  2007-01-31  2008-02-29 09:05  ";

// The statistics as raw bytes, for cases that the fields of IspfStats do not express, such as a
// wrong length or an odd byte in the user name.
Bytes baseUserData() { return ispfUserData(baseStats(), 1); }

// One unusable date removes all statistics from the line, not just its own column. An hour of
// X'2A', by contrast, is shown as stored. Of the lengths tried, 14 and 15 halfwords count as
// statistics, 13 and 16 do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceLines,
    ::testing::Values(
        SourceLine{"fifteenHalfwords", [](PdsMember&) {}, FULL},
        SourceLine{"fourteenHalfwords", [](PdsMember& m) { m.ispf->halfwords = 14; }, FULL},
        SourceLine{"created2007Day60", [](PdsMember& m) { m.ispf->created = 0x0107060F; },
                   NAME_ONLY + "    1.005  2007-03-01  2008-02-29 09:05  JOE"},
        SourceLine{"created1974", [](PdsMember& m) { m.ispf->created = 0x0074365F; }, NAME_ONLY},
        SourceLine{"changedWithSignC", [](PdsMember& m) { m.ispf->changed = 0x0108060C; }, NAME_ONLY},
        SourceLine{"changedNegative", [](PdsMember& m) { m.ispf->changed = 0x0108060D; }, NAME_ONLY},
        SourceLine{"createdNotDecimal", [](PdsMember& m) { m.ispf->created = 0x01A7031F; }, NAME_ONLY},
        SourceLine{"blankDates",
                   [](PdsMember& m) {
                       // Packed zero is a valid blank date, unlike the bad dates above: both date
                       // columns stay empty, but version, time and user are still printed.
                       m.ispf->created = 0x0000000F;
                       m.ispf->changed = 0x0000000F;
                   },
                   NAME_ONLY + "    1.005" + "  " + std::string(10, ' ') + "  " + std::string(10, ' ') + " 09:05  JOE"},
        SourceLine{"versionAndLevel255",
                   [](PdsMember& m) {
                       // The widest version and level, filling the seven characters of the column
                       // completely.
                       m.ispf->version = 255;
                       m.ispf->modification = 255;
                   },
                   NAME_ONLY + "  255.255  2007-01-31  2008-02-29 09:05  JOE"},
        SourceLine{"versionAndLevel0",
                   [](PdsMember& m) {
                       // Version and level zero are values like others: the level keeps its three
                       // digits and the statistics are not taken as missing.
                       m.ispf->version = 0;
                       m.ispf->modification = 0;
                   },
                   NAME_ONLY + "    0.000  2007-01-31  2008-02-29 09:05  JOE"},
        SourceLine{"hourShownAsStored", [](PdsMember& m) { m.ispf->hour = 0x2A; },
                   NAME_ONLY + "    1.005  2007-01-31  2008-02-29 2A:05  JOE"},
        SourceLine{"fullUser", [](PdsMember& m) { m.ispf->user = "ABCDEFGH"; },
                   NAME_ONLY + "    1.005  2007-01-31  2008-02-29 09:05  ABCDEFGH"},
        SourceLine{"blankUser", [](PdsMember& m) { m.ispf->user = ""; }, WITHOUT_USER},
        SourceLine{"userBelowBlank",
                   [](PdsMember& m) {
                       // A directory entry has 12 bytes before its user data, so offset 20 here is
                       // byte 32 of the entry, the first of the user name. A value below the
                       // EBCDIC blank X'40' there means no user is shown.
                       m.userData = baseUserData();
                       m.userData->at(20) = 0x04;  // entry byte 32
                   },
                   WITHOUT_USER},
        SourceLine{"noUserData",
                   [](PdsMember& m) { m.ispf.reset(); }, NAME_ONLY},
        SourceLine{"thirteenHalfwords",
                   [](PdsMember& m) {
                       // 26 bytes are 13 halfwords, one short of the smallest length that is
                       // accepted.
                       m.userData = baseUserData();
                       m.userData->resize(26);
                   },
                   NAME_ONLY},
        SourceLine{"sixteenHalfwords",
                   [](PdsMember& m) {
                       // 32 bytes are 16 halfwords. The added bytes are EBCDIC blanks and the
                       // first 30 are unchanged, so the length alone decides.
                       m.userData = baseUserData();
                       m.userData->resize(32, 0x40);
                   },
                   NAME_ONLY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemberLines, AliasesNameTheirMember) {
    PdsSpec pds = pdsSpec();
    // Given out of order on purpose of the check below: the listing comes in name order, with
    // ZMAIN last and its aliases first.
    pds.members = {textMember("ZMAIN", {"X"}, baseStats()), textMember("OTHER", {"Y"})};
    pds.members[0].aliases = {{"AALIAS"}, {"BALIAS"}};
    // These alias entries point to a location where no member starts, so there is no name to show
    // and the report prints eight question marks in its place.
    pds.rawEntries = {RawDirectoryEntry{"LOST", 0x00FF01, true, {}, std::nullopt},
                      RawDirectoryEntry{"LOST2", 0x00FF01, true, {}, std::nullopt}};
    const std::string stats = "    1.005  2007-01-31  2008-02-29 09:05  JOE";
    const std::vector<std::string> lines = linesOf(pds);
    // Two members, two aliases and two entries that lead nowhere.
    ASSERT_EQ(lines.size(), 6u);
    // An alias line repeats the statistics of its member after the two name columns.
    EXPECT_EQ(lines[0], columns(18, {{0, "AALIAS"}, {10, "ZMAIN"}}) + stats);
    EXPECT_EQ(lines[1], columns(18, {{0, "BALIAS"}, {10, "ZMAIN"}}) + stats);
    EXPECT_EQ(lines[2], columns(18, {{0, "LOST"}, {10, "????????"}}));
    EXPECT_EQ(lines[3], columns(18, {{0, "LOST2"}, {10, "????????"}}));
    EXPECT_EQ(lines[4], columns(18, {{0, "OTHER"}}));
    EXPECT_EQ(lines[5], columns(18, {{0, "ZMAIN"}}) + stats);
}

// ---- Lines of load libraries ----

LoadModuleStats baseLoad() {
    // The base of the load library cases; baseLoadColumns holds what these values print as, and
    // the two must be kept in step.
    LoadModuleStats s;
    s.attributes1 = 0xC2;  // reentrant, reusable, executable
    // The numbers stand for the printed modes as the cases below show: 0 is 24, 1 is 64, 2 is 31
    // and 3 is ANY.
    s.amode = 2;
    s.rmodeAny = true;
    s.authorizationCode = 1;
    s.moduleSize = 0x1234;
    s.entryPoint = 0x10;
    return s;
}

// Size and entry point are six hexadecimal digits, and the authorization code is decimal in three
// characters, so 1 prints as " 01". The attribute slots start at column 54 and are 3 apart; the
// base module fills just the second and third.
std::map<std::size_t, std::string> baseLoadColumns() {
    return {{0, "LOADA"}, {20, "001234"}, {28, "000010"}, {37, "31"}, {44, "ANY"}, {49, " 01"}, {57, "RN"}, {60, "RU"}};
}

// One case: edit changes the base member, and expected applies the matching changes to the base
// columns, so a case names just the columns that differ. With nameOnly set, expected is not
// called.
struct LoadLine {
    const char* name;
    std::function<void(PdsMember&)> edit;
    std::function<void(std::map<std::size_t, std::string>&)> expected;  // changes to the base columns
    bool nameOnly = false;
    friend void PrintTo(const LoadLine& c, std::ostream* os) { *os << c.name; }
};

class LoadLines : public ::testing::TestWithParam<LoadLine> {};

// Format U is needed for the members to be listed with load module columns; the record length is 0
// and the blocks hold up to 6144 bytes.
PdsSpec loadLibraryWith(const PdsMember& m) {
    PdsSpec pds = pdsSpec("USER1.LOAD", RECFM_U, 0, 6144);
    pds.members = {m};
    return pds;
}

TEST_P(LoadLines, ShowAttributesInTheirColumns) {
    PdsMember m = loadModuleMember("LOADA", {Bytes(72, 0x20), Bytes{0x01, 0, 0, 0}, Bytes(64, 0x47)}, baseLoad());
    GetParam().edit(m);
    const std::vector<std::string> lines = linesOf(loadLibraryWith(m));
    ASSERT_EQ(lines.size(), 1u);
    // A program object shows no load module columns, and its line ends after 18 characters like a
    // source member without statistics.
    if (GetParam().nameOnly) {
        EXPECT_EQ(lines[0], columns(18, {{0, "LOADA"}}));
        return;
    }
    std::map<std::size_t, std::string> expected = baseLoadColumns();
    GetParam().expected(expected);
    // The last attribute slot starts at 75 and has two characters, so a full line is 77 wide, even
    // when that slot is blank.
    EXPECT_EQ(lines[0], columns(77, expected));
    // Checked on its own because columns lengthens the expected line when a text passes the width,
    // in which case the comparison above would still succeed.
    EXPECT_EQ(lines[0].size(), 77u);
}

const auto unchanged = [](std::map<std::size_t, std::string>&) {};

// User data as the builder writes it for the base attributes, then changed.
Bytes loadUserData(const std::function<void(Bytes&)>& edit) {
    // Lets the builder lay out an entry for the base attributes and takes it from there, so the
    // cases alter real user data instead of repeating its layout.
    PdsSpec pds = loadLibraryWith(loadModuleMember("LOADA", {Bytes(72, 0x20)}, baseLoad()));
    Bytes entry = buildPdsImage(pds).entries[0];
    // Skips the fixed part of the entry: 8 bytes of name, 3 of location and 1 of flags and length.
    Bytes data(entry.begin() + 12, entry.end());
    edit(data);
    return data;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadLines,
    ::testing::Values(
        LoadLine{"amode31RmodeAnyReentrantReusable", [](PdsMember&) {}, unchanged},
        LoadLine{"amode24Rmode24",
                 [](PdsMember& m) {
                     // Both modes are changed together, as the base module has 31 and ANY.
                     m.loadModule->amode = 0;
                     m.loadModule->rmodeAny = false;
                 },
                 [](auto& e) { e[37] = "24"; e[44] = "24"; }},
        LoadLine{"amode64", [](PdsMember& m) { m.loadModule->amode = 1; }, [](auto& e) { e[37] = "64"; }},
        LoadLine{"amodeAny", [](PdsMember& m) { m.loadModule->amode = 3; }, [](auto& e) { e[37] = "ANY"; }},
        LoadLine{"authorization0", [](PdsMember& m) { m.loadModule->authorizationCode = 0; },
                 [](auto& e) { e[49] = " 00"; }},
        LoadLine{"authorization10", [](PdsMember& m) { m.loadModule->authorizationCode = 10; },
                 [](auto& e) { e[49] = " 10"; }},
        LoadLine{"authorization100", [](PdsMember& m) { m.loadModule->authorizationCode = 100; },
                 [](auto& e) { e[49] = "100"; }},
        LoadLine{"authorization255", [](PdsMember& m) { m.loadModule->authorizationCode = 255; },
                 [](auto& e) { e[49] = "255"; }},
        LoadLine{"noAuthorizationCode", [](PdsMember& m) { m.loadModule->authorizationCode.reset(); },
                 [](auto& e) { e.erase(49); }},
        LoadLine{"refreshable", [](PdsMember& m) { m.loadModule->attributes2 = 0x01; }, [](auto& e) { e[54] = "RF"; }},
        LoadLine{"testOnlyLoadableOverlay", [](PdsMember& m) { m.loadModule->attributes1 = 0x3A; },
                 [](auto& e) {
                     // X'3A' leaves out the two top bits, so RN and RU go. Three other bits bring
                     // TS, OL and OV, and the X'02' bit is still on, which keeps NX away.
                     e.erase(57); e.erase(60);
                     e[63] = "TS"; e[66] = "OL"; e[69] = "OV";
                 }},
        // The scatter section moves the authorization code 8 bytes on.
        LoadLine{"scatterLoad",
                 [](PdsMember& m) {
                     // X'06' is the scatter bit and the executable bit, without the two top bits
                     // for RN and RU. The code 7 is found only if the longer layout is taken into
                     // account.
                     m.loadModule->attributes1 = 0x06;
                     m.loadModule->authorizationCode = 7;
                 },
                 [](auto& e) {
                     e.erase(57); e.erase(60);
                     e[72] = "SC"; e[49] = " 07";
                 }},
        LoadLine{"notEditable", [](PdsMember& m) { m.loadModule->attributes2 = 0x08; }, [](auto& e) { e[75] = "NE"; }},
        LoadLine{"notExecutable", [](PdsMember& m) { m.loadModule->attributes1 = 0xC0; }, [](auto& e) { e[75] = "NX"; }},
        LoadLine{"notEditableNotExecutable",
                 [](PdsMember& m) {
                     // Both conditions hold here, but they share the slot at column 75, and NE
                     // goes before NX.
                     m.loadModule->attributes1 = 0x00;
                     m.loadModule->attributes2 = 0x08;
                 },
                 [](auto& e) {
                     e.erase(57); e.erase(60);
                     e[75] = "NE";
                 }},
        // The SSI word sits at the next even offset; the code follows it.
        LoadLine{"ssiThenAuthorization",
                 [](PdsMember& m) {
                     // With these four bytes in front, the authorization code is no longer where
                     // the base module has it, so a 9 in the line shows that the shift was
                     // followed.
                     m.loadModule->ssi = std::array<std::uint8_t, 4>{0x01, 0x02, 0x03, 0x04};
                     m.loadModule->authorizationCode = 9;
                 },
                 [](auto& e) { e[49] = " 09"; }},
        LoadLine{"largestValues",
                 [](PdsMember& m) {
                     // The largest values of three bytes, which fill the six digits of each
                     // column.
                     m.loadModule->moduleSize = 0xFFFFFF;
                     m.loadModule->entryPoint = 0xABCDEF;
                 },
                 [](auto& e) { e[20] = "FFFFFF"; e[28] = "ABCDEF"; }},
        LoadLine{"programObject", [](PdsMember& m) { m.loadModule->programObject = true; }, unchanged, true},
        // Flags that announce a section beyond the user data: no authorization code.
        LoadLine{"authorizationBeyondUserData",
                 [](PdsMember& m) { m.userData = loadUserData([](Bytes& d) { d.resize(22); }); },
                 [](auto& e) { e.erase(49); }},
        LoadLine{"ssiBeyondUserData",
                 [](PdsMember& m) { m.userData = loadUserData([](Bytes& d) { d[18] |= 0x10; }); },
                 [](auto& e) { e.erase(49); }},
        LoadLine{"scatterBeyondUserData",
                 [](PdsMember& m) { m.userData = loadUserData([](Bytes& d) { d[8] |= 0x04; }); },
                 [](auto& e) {
                     // SC comes from the flag itself and is shown even though the section it
                     // announces does not fit; just the authorization code, which would follow
                     // that section, is left blank.
                     e.erase(49);
                     e[72] = "SC";
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemberLines, LoadModuleAliasesFindTheirCode) {
    PdsMember m = loadModuleMember("LOADA", {Bytes(72, 0x20)}, baseLoad());
    // The alias is given its own entry point, X'20', while the member keeps X'10'.
    m.aliases = {{"ALIAS1", 0x20}};
    PdsMember s = loadModuleMember("LOADB", {Bytes(72, 0x20)}, baseLoad());
    // With an SSI word in front of it, the code of the second module lies at another offset than
    // that of the first.
    s.loadModule->ssi = std::array<std::uint8_t, 4>{9, 9, 9, 9};
    s.loadModule->authorizationCode = 42;
    s.aliases = {{"ALIAS2"}};
    PdsSpec pds = loadLibraryWith(m);
    pds.members.push_back(s);
    const std::vector<std::string> lines = linesOf(pds);
    ASSERT_EQ(lines.size(), 4u);
    auto alias = baseLoadColumns();
    // Size, modes and attributes are those of the member; the name, the member's name and the
    // entry point are the alias's own. Aliases come first because their names sort before LOADA.
    alias[0] = "ALIAS1"; alias[10] = "LOADA"; alias[28] = "000020";
    EXPECT_EQ(lines[0], columns(77, alias));
    // Continues from the columns of the first alias, so whatever is not set here carries over.
    // ALIAS2 was given no entry point and prints zeros.
    alias[0] = "ALIAS2"; alias[10] = "LOADB"; alias[28] = "000000"; alias[49] = " 42";
    EXPECT_EQ(lines[1], columns(77, alias));
}

// ---- The whole report ----

TEST(MemberList, OneMemberAndTwoMembers) {
    PdsSpec pds = pdsSpec();
    pds.members = {textMember("MEM", {"A"}, baseStats())};
    RunResult r = listOf(buildPdsXmit(pds));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, BANNER);
    // The whole output is compared, including the blank line before the heading and the singular
    // in the count line.
    EXPECT_EQ(r.out, summaryOf(pds) + SOURCE_HEADING + FULL + "\n1 member\n");

    pds.members.push_back(textMember("NEXT", {"B"}));
    r = listOf(buildPdsXmit(pds));
    EXPECT_EQ(r.status, 0);
    // The second member has no statistics, yet its line keeps the 18 columns, blanks at the end
    // included.
    EXPECT_EQ(r.out, summaryOf(pds) + SOURCE_HEADING + FULL + "\n" + columns(18, {{0, "NEXT"}}) + "\n2 members\n");
}

TEST(MemberList, LoadLibraryHeading) {
    PdsSpec pds = loadLibraryWith(loadModuleMember("LOADA", {Bytes(72, 0x20)}, baseLoad()));
    const RunResult r = listOf(buildPdsXmit(pds));
    EXPECT_EQ(r.status, 0);
    // The count line is the same for load libraries, but the summary shows format U and record
    // length 0.
    EXPECT_EQ(r.out, summaryOf(pds) + LOAD_HEADING + columns(77, baseLoadColumns()) + "\n1 member\n");
}

// A RECFM U library whose members are not all load modules lists statistics.
TEST(MemberList, RecfmUWithIspfStatisticsIsASourceList) {
    PdsSpec pds = loadLibraryWith(loadModuleMember("LOADA", {Bytes(72, 0x20)}, baseLoad()));
    pds.members.push_back(textMember("MEM", {"A"}, baseStats()));
    const RunResult r = listOf(buildPdsXmit(pds));
    EXPECT_EQ(r.status, 0);
    // One member with statistics switches the whole library to the source layout, so LOADA loses
    // its load module columns and is left with its name.
    EXPECT_EQ(r.out, summaryOf(pds) + SOURCE_HEADING + columns(18, {{0, "LOADA"}}) + "\n" + FULL + "\n2 members\n");
}

// One case of a whole run. The file is built by make inside the test, and outTail holds as much of
// the end of the output as the case wants to pin down.
struct Outcome {
    const char* name;
    std::function<Bytes()> make;
    std::vector<std::string> extra;
    int status;
    std::string outTail;  // what follows the summary block, or the whole output when summary is false
    std::string err;      // after the banner
    bool summary = true;
    friend void PrintTo(const Outcome& c, std::ostream* os) { *os << c.name; }
};

class Outcomes : public ::testing::TestWithParam<Outcome> {};

// The complete output for a refused sequential data set: the summary is printed before the listing
// is refused, so standard output is not empty although the status is 12.
const char* const SEQ_SUMMARY =
    "File:      F\nFrom Node: NODE1\nFrom User: USER1\nExported:  2024-01-31 at 12:34:56\nType:      Sequential\n"
    "DSN:       USER1.SEQ\nRECFM:     FB\nLRECL:     80\nBLKSIZE:   3120\n";

TEST_P(Outcomes, MatchTheirStatusAndMessage) {
    const Outcome& c = GetParam();
    const RunResult r = listOf(c.make(), c.extra);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, BANNER + c.err);
    if (c.summary) {
        // Has to stop the test on a short output, since the subtraction in the next line would
        // otherwise wrap around.
        ASSERT_GE(r.out.size(), c.outTail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.outTail.size()), c.outTail) << r.out;
        // With the tail already compared, this makes sure the output also begins with the summary
        // block.
        EXPECT_EQ(r.out.rfind("File:      F\n", 0), 0u) << r.out;
    } else {
        EXPECT_EQ(r.out, c.outTail);
    }
}

Bytes encryptedPds() {
    PdsSpec pds = pdsSpec();
    pds.members = {textMember("MEM", {"A"})};
    // The data set keeps its member, but the directory cannot be listed; the type line then says
    // so and the status is 12.
    pds.encrypted = true;
    return buildPdsXmit(pds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Outcomes,
    ::testing::Values(
        Outcome{"sequential",
                [] {
                    // Fixed blocked records of 80 bytes in blocks of 3120, matching the numbers in
                    // SEQ_SUMMARY.
                    XmitSpec x;
                    x.dataSets.push_back(sequentialDataSet("USER1.SEQ", RECFM_F | RECFM_B, 80, 3120, {"A"}));
                    return buildXmit(x);
                },
                {}, 12, SEQ_SUMMARY, "Directory information is not available\n", false},
        Outcome{"messages",
                [] {
                    XmitSpec x;
                    // The blanks after the first message are there to show that the report drops
                    // them. A message data set is listed by printing its text, with status 0.
                    x.dataSets.push_back(messageDataSet({"HELLO THERE   ", "SECOND LINE"}));
                    return buildXmit(x);
                },
                {}, 0, "LRECL:     251\nBLKSIZE:   3120\n\nHELLO THERE\nSECOND LINE\n", ""},
        Outcome{"encrypted", encryptedPds, {}, 12, "Type:      PDS (encrypted)\nDSN:       USER1.SOURCE\nRECFM:     FB\nLRECL:     80\nBLKSIZE:   3120\n",
                "Directory information is not available\n"},
        Outcome{"pdse",
                [] {
                    PdsSpec pds = pdsSpec();
                    pds.members = {textMember("MEM", {"A"})};
                    // This flag makes the report name the type PDSE and give a message of its own,
                    // while X'80' below gives an unknown type and the general message.
                    pds.unloadFlags = 0x01;
                    return buildPdsXmit(pds);
                },
                {}, 12, "Type:      PDSE\nDSN:       USER1.SOURCE\nRECFM:     FB\nLRECL:     80\nBLKSIZE:   3120\n",
                "PDSE data sets are not supported\n"},
        Outcome{"unknownUnload",
                [] {
                    PdsSpec pds = pdsSpec();
                    pds.members = {textMember("MEM", {"A"})};
                    pds.unloadFlags = 0x80;
                    return buildPdsXmit(pds);
                },
                {}, 12, "Type:      unknown\nDSN:       USER1.SOURCE\nRECFM:     FB\nLRECL:     80\nBLKSIZE:   3120\n",
                "Directory information is not available\n"},
        Outcome{"empty", [] { return buildPdsXmit(pdsSpec()); }, {}, 4,
                "Type:      PDS\nDSN:       USER1.SOURCE\nRECFM:     FB\nLRECL:     80\nBLKSIZE:   3120\n",
                "Partitioned data set 1 is empty!\n"},
        Outcome{"damagedDirectory",
                [] {
                    PdsSpec pds = pdsSpec();
                    pds.members = {textMember("MEM", {"A"}, IspfStats{})};
                    // The image is built first and then altered, so that the transmit file is
                    // otherwise well formed. The entry takes 12 bytes plus 15 halfwords of
                    // statistics, 42 in all, and no longer fits in the shortened length.
                    PdsImage image = buildPdsImage(pds);
                    putField(image.directoryBlocks[0], 20, 40, 2);  // cuts the 42-byte entry
                    return buildPdsXmit(pds, image);
                },
                {}, 12, "BLKSIZE:   3120\n", "Invalid TSO TRANSMIT file (invalid directory data record)\n"},
        Outcome{"numberBeyondTheCount", encryptedPds, {"-file", "2"}, 12, "", "Data set 2 not transmitted!\n",
                false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two data sets: a message data set and a PDS.
Bytes twoDataSets() {
    // The message data set comes first, so that the default answer 1 and the library have
    // different numbers.
    PdsSpec pds = pdsSpec();
    pds.members = {textMember("MEM", {"A"}, baseStats())};
    XmitSpec x;
    x.dataSets.push_back(messageDataSet({"PLEASE RECEIVE"}));
    x.dataSets.push_back(pdsDataSet(pds));
    return buildXmit(x);
}

// There is no newline at the end, so repeated questions stand directly after one another in the
// output.
const std::string PROMPT = "Transmitted data set number? [1]: ";
// The origin lines appear once. With several data sets, each block then starts with a blank line
// and its number, which files with a single data set do not show.
const std::string HEAD = "File:      F\nFrom Node: NODE1\nFrom User: USER1\nExported:  2024-01-31 at 12:34:56\n";
const std::string FIRST_BLOCK = "\nData Set:  1\nType:      Messages\nRECFM:     VB\nLRECL:     251\nBLKSIZE:   3120\n";
const std::string SECOND_BLOCK =
    "\nData Set:  2\nType:      PDS\nDSN:       USER1.SOURCE\nRECFM:     FB\nLRECL:     80\nBLKSIZE:   3120\n";

TEST(MemberList, SeveralDataSetsAskForTheNumber) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> extra;
        int status;
        std::string out;
        std::string err = "";
    };
    const std::string list = SOURCE_HEADING + FULL + "\n1 member\n";
    // An empty answer takes the number in brackets. The answers 3 and 0 are out of range for two
    // data sets and bring the question back, giving three prompts in all. The end of the input is
    // an error with status 16, Q ends quietly with 12, and with -defaults or -file nothing is
    // asked.
    const Case cases[] = {
        {"second", "2\n", {}, 0, PROMPT + HEAD + SECOND_BLOCK + list},
        {"defaultFirst", "\n", {}, 0, PROMPT + HEAD + FIRST_BLOCK + "\nPLEASE RECEIVE\n"},
        {"outOfRangeThenSecond", "3\n0\n2\n", {}, 0, PROMPT + PROMPT + PROMPT + HEAD + SECOND_BLOCK + list},
        {"endOfInput", "", {}, 16, PROMPT,
         "No answer to \"Transmitted data set number?\" (end of input): give -file\n"},
        {"defaults", "", {"-defaults"}, 0, HEAD + SECOND_BLOCK + list},  // the message data set is passed over
        {"quit", "Q\n", {}, 12, PROMPT},
        {"givenNumber", "", {"-file", "2"}, 0, HEAD + SECOND_BLOCK + list},
    };
    const Bytes bytes = twoDataSets();
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("f.xmi");
        ASSERT_TRUE(writeFile(path, bytes));
        const RunResult r = [&] {
            std::vector<std::string> args{"-l"};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            args.push_back(path);
            RunSettings settings;
            settings.input = c.input;
            RunResult out = runOpl(args, settings);
            // Replaces the path in standard output only; the messages expected on standard error
            // do not contain it.
            for (std::size_t at; (at = out.out.find(path)) != std::string::npos;) out.out.replace(at, path.size(), "F");
            return out;
        }();
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, BANNER + c.err) << c.name;
    }
}

// ---- Files made elsewhere; the expected lists were checked against the entries' bytes ----

class SampleLists : public ::testing::TestWithParam<const char*> {};

TEST_P(SampleLists, MatchTheDirectory) {
    const std::string name = GetParam();
    const std::string path = samplePath(name + ".xmi");
    if (path.empty()) GTEST_SKIP() << "samples not present";
    // The stored list begins after the File line, because that line holds the path, which differs
    // between machines; the comparison below puts it in front.
    const std::string expected = readFileText(std::string(OPL_SOURCE_DIR) + "/tests/data/list-" + name + ".txt");
    // An empty expected list stops the test here, before the program is run.
    ASSERT_FALSE(expected.empty());
    const RunResult r = runOpl({"-l", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, BANNER);
    EXPECT_EQ(r.out, "File:      " + path + "\n" + expected);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleLists,
                         ::testing::Values("pds-clist", "pds-fb80", "pds-jcl", "pds-vb255", "loadlib-rpf"),
                         [](const auto& info) {
                             // Test names may have only letters, digits and underscores, so
                             // "pds-clist" becomes "pds_clist".
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

TEST(MemberList, DemoSample) {
    // This file is expected in the source tree, so unlike the samples above there is no skip when
    // it cannot be read.
    const std::string path = std::string(OPL_SOURCE_DIR) + "/examples/sample-pds.xmi";
    const RunResult r = runOpl({"-l", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, BANNER);
    // RUN is an alias of RUNJOB and repeats its statistics. The count line says 4, so it counts
    // aliases along with members.
    EXPECT_EQ(r.out, "File:      " + path +
                         "\nFrom Node: PELMOR\nFrom User: DEMO\nExported:  2026-12-18 at 10:15:00\nType:      PDS\n"
                         "DSN:       DEMO.SOURCE.JCL\nRECFM:     FB\nLRECL:     80\nBLKSIZE:   3120\n" +
                         SOURCE_HEADING +
                         "COMPILE               2.007  2024-02-29  2025-01-01 08:05  DEMO\n"
                         "README                1.000  2026-12-01  2026-12-18 10:15  DEMO\n"
                         "RUN       RUNJOB      1.000  2026-12-01  2026-12-18 10:15  DEMO\n"
                         "RUNJOB                1.000  2026-12-01  2026-12-18 10:15  DEMO\n"
                         "4 members\n");
}

}  // namespace
}  // namespace opl
