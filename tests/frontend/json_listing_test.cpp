/*
 * Checks the program's -json output, mostly by holding it against the text report for the same
 * file. For the samples the program runs twice: readSummary and column take the text report apart,
 * parsed reads the JSON, and expectDataSet and expectMember compare the two value by value. The
 * later tests build small transmit files in memory, run the program on them through runOn and
 * state the expected JSON directly, covering names under several code pages, ISO dates, data sets
 * without a member list, and refusals. The tests share no state, and the two sample tests skip
 * themselves when no samples are found.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "json_reader.h"
#include "pds_builder.h"
#include "program_runner.h"
#include "utf8_encoder.h"

namespace opl {
namespace {

using namespace fixture;

// Strips blanks only, so a tab stays. A text of nothing but blanks is emptied by the first loop
// and comes back as an empty string.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && s[start] == ' ') ++start;
    return s.substr(start);
}

// Cuts a fixed-width field out of a report line. The report may end a line early, and substr
// throws when it starts beyond the end, so a field that starts at or past the end counts as blank.
// A field cut short by the end gives what is there.
std::string column(const std::string& line, std::size_t from, std::size_t width) {
    return from < line.size() ? trimmed(line.substr(from, width)) : std::string();
}

// Blank lines inside the text are kept as empty strings, but the final newline adds none:
// "a\n\nb\n" gives three lines. The member list test relies on this when it takes the last element
// as the count line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A parse error is recorded with the parser's message and the whole output, then a default value
// is returned, so the caller goes on and reports its own mismatches instead of dereferencing an
// empty optional.
JsonValue parsed(const RunResult& r) {
    std::string error;
    const std::optional<JsonValue> doc = parseJson(r.out, error);
    EXPECT_TRUE(doc.has_value()) << error << "\n" << r.out;
    return doc.value_or(JsonValue{});
}

// A text value of the report against the JSON's: "(unknown)" or no line is null.
void expectText(const JsonValue& json, const std::string* text, const std::string& what) {
    if (text == nullptr || *text == "(unknown)") {
        EXPECT_TRUE(json.isNull()) << what << ": " << json.text;
    } else {
        EXPECT_EQ(json.kind, JsonValue::Kind::string) << what;
        // The report's bytes are taken as Latin-1 while JSON text is UTF-8, so a byte such as
        // X'A7' has to become the two bytes C2 A7 before the two can be equal.
        EXPECT_EQ(json.text, latin1ToUtf8(*text)) << what;
    }
}

// Compares in decimal text rather than parsing the report: a JSON number 80 must be printed as
// exactly "80" there. A missing report line calls for null, not for zero.
void expectNumber(const JsonValue& json, const std::string* text, const std::string& what) {
    if (text == nullptr) {
        EXPECT_TRUE(json.isNull()) << what;
    } else {
        EXPECT_EQ(json.kind, JsonValue::Kind::number) << what;
        EXPECT_EQ(std::to_string(json.number), *text) << what;
    }
}

using Block = std::map<std::string, std::string>;  // "Type", "DSN", ... of one data set

// The summary report read back: the origin lines and one block per data set.
struct TextSummary {
    Block origin;
    std::vector<Block> dataSets;
};

// Labels are padded so that values start at column 11, as in "RECFM:     FB". Lines with other
// labels, headings and member lines are passed over; a member line has a colon in its time of day,
// but what precedes it is no known label.
TextSummary readSummary(const std::string& out) {
    TextSummary s;
    for (const std::string& line : linesOf(out)) {
        const std::size_t colon = line.find(':');
        // Shorter lines are dropped first because substr(11) would throw on them. A line of
        // exactly 11 characters passes and gives an empty value.
        if (colon == std::string::npos || line.size() < 11) continue;
        const std::string key = line.substr(0, colon), value = line.substr(11);
        // A Type line opens the next data set's block, so it has to come before the DSN, RECFM,
        // LRECL and BLKSIZE lines that belong to it: back() below needs a block to exist.
        if (key == "Type") s.dataSets.emplace_back();
        if (key == "Type" || key == "DSN" || key == "RECFM" || key == "LRECL" || key == "BLKSIZE") {
            s.dataSets.back()[key] = value;
        } else if (key == "File" || key == "From Node" || key == "From User" || key == "Exported") {
            s.origin[key] = value;
        }
    }
    return s;
}

// Returns nullptr for a missing key, which the expect functions read as "the JSON must hold null".
// The pointer goes into the block and is good only while that block lives.
const std::string* find(const Block& block, const std::string& key) {
    const auto it = block.find(key);
    return it == block.end() ? nullptr : &it->second;
}

// Compares one data set of the JSON with its block of the text report. The block must have a Type
// line, as at() throws without one; the other lines may be missing.
void expectDataSet(const JsonValue& d, const Block& text, const std::string& what) {
    const std::string type = text.at("Type");
    // The suffix is 12 characters long, so "PDS (encrypted)" splits into the type "PDS" and a true
    // flag. The length test comes first to keep the subtraction from wrapping around on short
    // types.
    const bool encrypted = type.size() > 12 && type.substr(type.size() - 12) == " (encrypted)";
    EXPECT_EQ(d["type"].text, encrypted ? type.substr(0, type.size() - 12) : type) << what;
    EXPECT_EQ(d["encrypted"].boolean, encrypted) << what;
    std::string dsn, member;
    if (const std::string* t = find(text, "DSN")) {
        dsn = *t;
        // The report joins the member to the data set name, while the JSON keeps them apart. For
        // "A.B(MEM)" the length is 8 and the parenthesis is at 3, so the member is the 3
        // characters from 4 on and the name is "A.B".
        if (!dsn.empty() && dsn.back() == ')') {
            const std::size_t open = dsn.find('(');
            member = dsn.substr(open + 1, dsn.size() - open - 2);
            dsn = dsn.substr(0, open);
        }
    }
    // A block without a DSN line, such as one for messages, leaves both strings empty, and then
    // both JSON values must be null.
    expectText(d["dsn"], dsn.empty() ? nullptr : &dsn, what + " dsn");
    expectText(d["member"], member.empty() ? nullptr : &member, what + " member");
    expectText(d["recfm"], find(text, "RECFM"), what + " recfm");
    expectNumber(d["lrecl"], find(text, "LRECL"), what + " lrecl");
    expectNumber(d["blksize"], find(text, "BLKSIZE"), what + " blksize");
}

// Gives the full paths of the .xmi samples, or an empty list when the directory is not there;
// callers turn an empty list into a skip. The size test keeps the suffix arithmetic in range and
// leaves out a file named just ".xmi".
std::vector<std::string> sampleFiles() {
    const std::string dir = samplePath("");
    std::vector<std::string> files;
    if (dir.empty()) return files;
    for (const std::string& name : listDirectory(dir))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".xmi") files.push_back(dir + "/" + name);
    return files;
}

TEST(JsonListings, SampleSummariesCarryTheTextReportsValues) {
    const std::vector<std::string> samples = sampleFiles();
    if (samples.empty()) GTEST_SKIP() << "../shared/samples is absent";
    for (const std::string& path : samples) {
        SCOPED_TRACE(path);
        const RunResult text = runOpl({"-s", path});
        const RunResult json = runOpl({"-s", "-json", path});
        ASSERT_EQ(text.status, 0);
        ASSERT_EQ(json.status, 0) << json.err;
        const TextSummary s = readSummary(text.out);
        const JsonValue doc = parsed(json);
        EXPECT_EQ(doc["file"].text, s.origin.at("File"));
        expectText(doc["origin"]["node"], find(s.origin, "From Node"), "node");
        expectText(doc["origin"]["user"], find(s.origin, "From User"), "user");
        std::string exported = s.origin.at("Exported");  // yyyy-mm-dd at hh:mm:ss
        // Turns "2024-01-31 at 12:34:56" into "2024-01-31T12:34:56". A sample has to show its
        // export time in this form, as replace throws when " at " is not found.
        exported.replace(exported.find(" at "), 4, "T");
        EXPECT_EQ(doc["origin"]["time"].text, exported);
        // Fatal on a mismatch, because the loop below indexes both lists with the same number.
        ASSERT_EQ(doc["dataSets"].items.size(), s.dataSets.size());
        EXPECT_EQ(doc["dataSetCount"].number, static_cast<std::int64_t>(s.dataSets.size()));
        for (std::size_t i = 0; i < s.dataSets.size(); ++i) {
            EXPECT_EQ(doc["dataSets"][i]["number"].number, static_cast<std::int64_t>(i + 1));
            expectDataSet(doc["dataSets"][i], s.dataSets[i], "data set " + std::to_string(i + 1));
        }
    }
}

// One member line of the text report against the JSON's member.
void expectMember(const JsonValue& m, const std::string& line, bool loadLibrary) {
    SCOPED_TRACE(line);
    EXPECT_EQ(m["name"].text, latin1ToUtf8(column(line, 0, 8)));
    const std::string aliasOf = column(line, 10, 8);
    // An entry counts as an alias as soon as the second column has text, even if that text is the
    // row of question marks for an alias whose member is unknown. In that case the JSON still says
    // alias but gives null for the name.
    EXPECT_EQ(m["alias"].boolean, !aliasOf.empty());
    if (aliasOf.empty() || aliasOf == "????????") EXPECT_TRUE(m["aliasOf"].isNull());
    else EXPECT_EQ(m["aliasOf"].text, latin1ToUtf8(aliasOf));
    if (loadLibrary) {
        const JsonValue& lm = m["loadModule"];
        // A program object's line stops after the name and alias columns, which take 18
        // characters, so there are no further columns to compare.
        EXPECT_EQ(lm["programObject"].boolean, line.size() == 18);
        if (line.size() == 18) return;
        // Size and entry point are printed as six hexadecimal digits, but the JSON carries plain
        // numbers: "001234" must match 4660.
        EXPECT_EQ(lm["size"].number, std::stol(column(line, 20, 6), nullptr, 16));
        EXPECT_EQ(lm["entryPoint"].number, std::stol(column(line, 28, 6), nullptr, 16));
        EXPECT_EQ(lm["amode"].text, column(line, 37, 3));
        EXPECT_EQ(lm["rmode"].text, column(line, 44, 3));
        const std::string ac = column(line, 49, 3);
        if (ac.empty()) EXPECT_TRUE(lm["authorizationCode"].isNull());
        else EXPECT_EQ(lm["authorizationCode"].number, std::stol(ac));
        std::vector<std::string> codes;
        // There are eight slots of two characters, at columns 54, 57 and so on up to 75, and an
        // unset attribute leaves its slot blank. Comparing the collected lists also checks that
        // the JSON keeps the order of the columns.
        for (std::size_t at = 54; at <= 75; at += 3)
            if (!column(line, at, 2).empty()) codes.push_back(column(line, at, 2));
        std::vector<std::string> jsonCodes;
        for (const JsonValue& c : lm["attributes"].items) jsonCodes.push_back(c.text);
        EXPECT_EQ(jsonCodes, codes);
        return;
    }
    const JsonValue& ispf = m["ispf"];
    // Without statistics the line has only the name and alias columns, and the whole ispf value
    // must be null.
    if (line.size() <= 18) {
        EXPECT_TRUE(ispf.isNull());
        return;
    }
    // "  vvv.mmm  yyyy-mm-dd  yyyy-mm-dd hh:mm  user"
    const std::string version = column(line, 20, 7);
    // The level is printed with leading zeros, so "1.005" is compared as the text "1" for the
    // version but as the number 5 for the modification.
    EXPECT_EQ(std::to_string(ispf["version"].number), version.substr(0, version.find('.')));
    EXPECT_EQ(std::stol(version.substr(version.find('.') + 1)), ispf["modification"].number);
    // The time is cut without trimming, so that positions 0 and 3 below are the first digits of
    // the hour and minute. The line must reach column 52, or substr throws.
    const std::string created = column(line, 29, 10), changed = column(line, 41, 10), time = line.substr(52, 5);
    if (created.empty()) EXPECT_TRUE(ispf["created"].isNull());
    else EXPECT_EQ(ispf["created"].text, created);
    if (changed.empty()) {
        EXPECT_TRUE(ispf["changed"].isNull());
    } else {
        // Two-digit texts compare like numbers, so hour "24" fails against "23". The digit tests
        // turn away characters that sort below the digits, such as a blank.
        const bool validTime = std::isdigit(static_cast<unsigned char>(time[0])) && time.substr(0, 2) <= "23" &&
                               std::isdigit(static_cast<unsigned char>(time[3])) && time.substr(3, 2) <= "59";
        // The report has no seconds, but the JSON may add them, so with a valid time only the 16
        // characters of "2008-02-29T23:59" are compared. Without one the full JSON text must be
        // the bare date.
        EXPECT_EQ(ispf["changed"].text.substr(0, validTime ? 16 : std::string::npos),
                  validTime ? changed + "T" + time : changed);
    }
    const std::string user = column(line, 59, 8);
    if (user.empty()) EXPECT_TRUE(ispf["user"].isNull());
    else EXPECT_EQ(ispf["user"].text, latin1ToUtf8(user));
}

TEST(JsonListings, SampleMemberListsCarryTheTextReportsValues) {
    const std::vector<std::string> samples = sampleFiles();
    if (samples.empty()) GTEST_SKIP() << "../shared/samples is absent";
    for (const std::string& path : samples) {
        const RunResult summary = runOpl({"-s", path});
        const std::size_t count = readSummary(summary.out).dataSets.size();
        for (std::size_t n = 1; n <= count; ++n) {
            SCOPED_TRACE(path + " -file " + std::to_string(n));
            const RunResult text = runOpl({"-l", "-file", std::to_string(n), path});
            // The number is given with -file in both runs; the text report would otherwise ask for
            // it when there are several data sets.
            const RunResult json = runOpl({"-l", "-json", "-file", std::to_string(n), path});
            ASSERT_EQ(json.status, text.status) << json.err;
            if (text.status != 0) {  // a sequential data set: the same refusal, and no document
                EXPECT_EQ(json.out, "");
                EXPECT_EQ(json.err, text.err);
                continue;
            }
            const JsonValue doc = parsed(json);
            ASSERT_EQ(doc["dataSets"].items.size(), 1u);
            const JsonValue& d = doc["dataSets"][0];
            expectDataSet(d, readSummary(text.out).dataSets.at(0), "data set");
            const std::vector<std::string> lines = linesOf(text.out);
            // The member lines are found by their heading, whose start is the same for both kinds
            // of library; the AMODE column then tells a load library from a source library.
            const auto heading = std::find_if(lines.begin(), lines.end(),
                                              [](const std::string& l) { return l.rfind("Member    Alias of", 0) == 0; });
            ASSERT_NE(heading, lines.end());
            const bool loadLibrary = heading->find("AMODE") != std::string::npos;
            EXPECT_EQ(d["loadLibrary"].boolean, loadLibrary);
            const std::vector<std::string> members(heading + 1, lines.end() - 1);  // the count line last
            ASSERT_EQ(d["members"].items.size(), members.size());
            for (std::size_t i = 0; i < members.size(); ++i) expectMember(d["members"][i], members[i], loadLibrary);
        }
    }
}

// Writes the bytes to a temporary file and runs the program on it, with the path as the last
// argument. The run is over before the directory object goes out of scope.
RunResult runOn(const Bytes& file, std::vector<std::string> args, const RunSettings& settings = {}) {
    TempDir dir;
    const std::string path = dir.file("f.xmi");
    EXPECT_TRUE(writeFile(path, file));
    args.push_back(path);
    return runOpl(args, settings);
}

TEST(JsonListings, NamesAreUtf8OfTheCodePagesCharacters) {
    // EBCDIC X'7C' (@ in 1047) is the national character of member names and DSNs.
    struct Case {
        const char* ebcdicPage;
        const char* asciiPage;
        const char* expected;  // the character of X'7C' in the EBCDIC page's published table
    };
    // Page 273 appears with two ASCII pages that store the section sign under different bytes, yet
    // the expected text is the same: the JSON must not depend on the ASCII page for such a
    // character.
    const Case cases[] = {
        {"1047", "819", "@"}, {"273", "819", "\u00A7"}, {"273", "850", "\u00A7"}, {"277", "819", "\u00D8"},
        {"277", "1252", "\u00D8"},
    };
    PdsSpec pds = pdsSpec("USER1.A@B");
    pds.members = {textMember("X@", {"LINE"}, IspfStats{.user = "U@"})};
    // The alias takes an entry of its own, so the JSON lists two members, and the translated
    // character is checked in the name, the user, the alias and the alias's target.
    pds.members[0].aliases = {{"Y@"}};
    const Bytes file = buildPdsXmit(pds);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ebcdicPage) + "/" + c.asciiPage);
        RunSettings settings;
        settings.env = {{"CODEPAGE_EBCDIC", c.ebcdicPage}, {"CODEPAGE_ASCII", c.asciiPage}};
        const RunResult r = runOn(file, {"-l", "-json"}, settings);
        ASSERT_EQ(r.status, 0) << r.err;
        const JsonValue doc = parsed(r);
        const JsonValue& d = doc["dataSets"][0];
        const std::string x = c.expected;
        EXPECT_EQ(d["dsn"].text, "USER1.A" + x + "B");
        ASSERT_EQ(d["members"].items.size(), 2u);
        EXPECT_EQ(d["members"][0]["name"].text, "X" + x);
        EXPECT_EQ(d["members"][0]["ispf"]["user"].text, "U" + x);
        EXPECT_EQ(d["members"][1]["name"].text, "Y" + x);
        EXPECT_EQ(d["members"][1]["aliasOf"].text, "X" + x);
    }
}

TEST(JsonListings, IspfStatisticsInIsoForm) {
    struct Case {
        IspfStats stats;
        const char* created;  // nullptr: null
        const char* changed;
    };
    // Dates are packed as years since 1900, day of the year and a sign: 0108060F is day 60 of
    // 2008, a leap year, hence 2008-02-29. Seconds of X'7A' are not decimal and are left out,
    // while an unusable hour drops the time altogether.
    const Case cases[] = {
        {IspfStats{.seconds = 0x07, .created = 0x0107031F, .changed = 0x0108060F, .hour = 0x23, .minute = 0x59},
         "2007-01-31", "2008-02-29T23:59:07"},
        {IspfStats{.seconds = 0x7A, .hour = 0x09, .minute = 0x05}, "2024-01-31", "2024-02-01T09:05"},
        {IspfStats{.hour = 0x24, .minute = 0x00}, "2024-01-31", "2024-02-01"},  // no time of day
        {IspfStats{.hour = 0x1A, .minute = 0x00}, "2024-01-31", "2024-02-01"},
        {IspfStats{.created = 0x0000000F, .changed = 0x0000000F}, nullptr, nullptr},  // packed zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changed ? c.changed : "blank dates");
        IspfStats stats = c.stats;
        // The member really has two lines, so 300 shows that the count comes from the statistics.
        // 65535 is the largest value of an unsigned halfword.
        stats.currentLines = 300;
        stats.initialLines = 2;
        stats.modifiedLines = 65535;
        stats.user = "        ";
        PdsSpec pds = pdsSpec();
        pds.members = {textMember("A", {"ONE", "TWO"}, stats)};
        const RunResult r = runOn(buildPdsXmit(pds), {"-l", "-json"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Has to be a copy: the parsed document is a temporary that is gone after this statement.
        const JsonValue ispf = parsed(r)["dataSets"][0]["members"][0]["ispf"];
        ASSERT_EQ(ispf.kind, JsonValue::Kind::object);
        EXPECT_EQ(ispf["version"].number, 1);
        if (c.created) EXPECT_EQ(ispf["created"].text, c.created);
        else EXPECT_TRUE(ispf["created"].isNull());
        if (c.changed) EXPECT_EQ(ispf["changed"].text, c.changed);
        else EXPECT_TRUE(ispf["changed"].isNull());
        EXPECT_EQ(ispf["lines"].number, 300);
        EXPECT_EQ(ispf["initialLines"].number, 2);
        EXPECT_EQ(ispf["modifiedLines"].number, 65535);
        EXPECT_TRUE(ispf["user"].isNull());
    }
}

TEST(JsonListings, EveryDataSetWithoutFileMessagesEscaped) {
    XmitSpec spec;
    spec.time = "";
    spec.user = "";
    spec.dataSets = {messageDataSet({"SAY \"HI\" \\ ALL", "TAB\tEND"}),
                     sequentialDataSet("USER1.SEQ", RECFM_F | RECFM_B, 80, 800, {"A"})};
    PdsSpec pds = pdsSpec("USER1.PDS");
    pds.members = {textMember("A", {"ONE"})};
    spec.dataSets.push_back(pdsDataSet(pds));
    // The third data set is already in the list, so the flag affects just the fourth, which is
    // otherwise the same library.
    pds.encrypted = true;
    spec.dataSets.push_back(pdsDataSet(pds));
    const Bytes file = buildXmit(spec);

    // Without -file the JSON covers all four data sets in one run and asks no question. Those
    // without a directory to list have no "members" key at all, rather than an empty array.
    const RunResult r = runOn(file, {"-l", "-json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const JsonValue doc = parsed(r);
    EXPECT_TRUE(doc["origin"]["time"].isNull());
    EXPECT_TRUE(doc["origin"]["user"].isNull());
    EXPECT_EQ(doc["origin"]["node"].text, "NODE1");
    ASSERT_EQ(doc["dataSets"].items.size(), 4u);
    EXPECT_TRUE(doc["dataSets"][3]["encrypted"].boolean);
    EXPECT_FALSE(doc["dataSets"][3].has("members"));
    EXPECT_EQ(doc["dataSets"][0]["type"].text, "Messages");
    // What the -l report prints as the message text (tabs as the translation gives them).
    const RunResult text = runOn(file, {"-l", "-file", "1"});
    // The message text follows the last blank line of the report, so the messages themselves must
    // not contain one.
    const std::string report = text.out.substr(text.out.rfind("\n\n") + 2);
    EXPECT_EQ(doc["dataSets"][0]["messages"].text, latin1ToUtf8(report));
    EXPECT_FALSE(doc["dataSets"][1].has("members"));
    EXPECT_EQ(doc["dataSets"][2]["members"].items.size(), 1u);
    EXPECT_EQ(doc["dataSets"][2]["members"][0]["name"].text, "A");

    const RunResult s = runOn(file, {"-s", "-json", "-file", "3"});
    ASSERT_EQ(s.status, 0);
    ASSERT_EQ(parsed(s)["dataSets"].items.size(), 1u);
    EXPECT_EQ(parsed(s)["dataSets"][0]["dsn"].text, "USER1.PDS");
    EXPECT_FALSE(parsed(s)["dataSets"][0].has("members"));
}

TEST(JsonListings, RefusalsLeaveStandardOutputEmpty) {
    const Bytes seq = buildXmit(XmitSpec{.dataSets = {sequentialDataSet("U.S", RECFM_F, 80, 80, {"A"})}});
    PdsSpec empty = pdsSpec();
    struct Case {
        std::vector<std::string> args;
        const Bytes* file;
        int status;
        const char* message;
    };
    const Bytes pds = buildPdsXmit(empty);
    // Wrong options end with 16, a data set that cannot be listed with 12. The sequential data set
    // is refused here because -file names it; in a listing of the whole file it merely appears
    // without members.
    const Case cases[] = {
        {{"-json"}, &seq, 16, "The -json option needs -s or -l!\n"},
        {{"-e", "-json"}, &seq, 16, "The -json option needs -s or -l!\n"},
        {{"-s", "-json", "-json"}, &seq, 16, "Multiple -json options!\n"},
        {{"-s", "-json", "-file", "2"}, &seq, 12, "Data set 2 not transmitted!\n"},
        {{"-l", "-json", "-file", "2"}, &seq, 12, "Data set 2 not transmitted!\n"},
        {{"-l", "-json", "-file", "1"}, &seq, 12, "Directory information is not available\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const RunResult r = runOn(*c.file, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // Searched for rather than compared, since standard error may hold other text, such as the
        // banner, besides the message.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // An empty library is a warning: the document, with no members.
    const RunResult r = runOn(pds, {"-l", "-json"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("Partitioned data set 1 is empty!\n"), std::string::npos);
    EXPECT_EQ(parsed(r)["dataSets"][0]["members"].items.size(), 0u);
}

}  // namespace
}  // namespace opl
