// -l -json tells what each member holds, and -content adds it to the report.
#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "distribution_fixture.h"
#include "json_reader.h"
#include "program_runner.h"

namespace opl {
namespace {

using namespace fixture;
using namespace distributiontest;

// One row per member of the distribution library. A null kind means the JSON carries no kind at
// all, which the JSON test tells apart from an empty one.
struct Expected {
    const char* name;
    const char* content;
    const char* kind;  // binary only
};

// The JSON test searches this table by member name and the report test walks it, so a member added
// to distribution() needs a row here, or the lookup stops the JSON test.
const Expected DISTRIBUTION[] = {
    {"JCL", "text", nullptr},     {"NESTED", "xmit", nullptr},  {"NOTES", "xmit", nullptr},
    {"PACKED", "packed", nullptr}, {"PICTURE", "binary", "image/jpeg"}, {"README", "ascii", nullptr},
};

TEST(ContentListing, JsonGivesEachMemberItsContent) {
    TempDir dir;
    PdsSpec pds = distribution();
    // The alias becomes an entry of its own in the list: six members and JOBCARD make the 7
    // counted below.
    pds.members[0].aliases = {{"JOBCARD"}};
    ASSERT_TRUE(writeFile(dir.file("dist.xmi"), buildPdsXmit(pds)));
    const RunResult r = runOpl({"-l", "-json", dir.file("dist.xmi")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string error;
    const std::optional<JsonValue> doc = parseJson(r.out, error);
    ASSERT_TRUE(doc) << error;
    const JsonValue& members = (*doc)["dataSets"][0]["members"];
    ASSERT_EQ(members.items.size(), 7u);
    for (const JsonValue& m : members.items) {
        const std::string name = m["name"].text;
        // An alias is held to the row of the member it names, so JOBCARD must show the same
        // content as JCL.
        const std::string main = name == "JOBCARD" ? "JCL" : name;
        const Expected* e = std::find_if(std::begin(DISTRIBUTION), std::end(DISTRIBUTION),
                                         [&](const Expected& x) { return main == x.name; });
        ASSERT_NE(e, std::end(DISTRIBUTION)) << name;
        EXPECT_EQ(m["content"].text, e->content) << name;
        EXPECT_EQ(m.has("kind"), e->kind != nullptr) << name;
        if (e->kind != nullptr) {
            EXPECT_EQ(m["kind"].text, e->kind) << name;
        }
    }
}

TEST(ContentListing, LoadLibraryMembersAreLoad) {
    TempDir dir;
    PdsSpec pds = pdsSpec("USER1.LOAD", RECFM_U, 0, 6144);
    pds.members = {loadModuleMember("PROG", {Bytes{0x20, 0, 0, 0, 0, 0, 0, 0}})};
    ASSERT_TRUE(writeFile(dir.file("load.xmi"), buildPdsXmit(pds)));
    const RunResult r = runOpl({"-l", "-json", dir.file("load.xmi")});
    std::string error;
    const std::optional<JsonValue> doc = parseJson(r.out, error);
    ASSERT_TRUE(doc) << error << r.err;
    EXPECT_EQ((*doc)["dataSets"][0]["members"][0]["content"].text, "load");
}

TEST(ContentListing, ContentColumnOnlyWithTheOption) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("dist.xmi"), buildPdsXmit(distribution())));
    const RunResult plain = runOpl({"-l", dir.file("dist.xmi")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("Content"), std::string::npos);
    const RunResult with = runOpl({"-l", "-content", dir.file("dist.xmi")});
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_NE(with.out.find("User      Content\n"), std::string::npos) << with.out;
    for (const Expected& e : DISTRIBUTION) {
        const std::string label = std::string(e.content) + (e.kind != nullptr ? std::string(" ") + e.kind : "");
        // The newline before and the blank after tie the name to the start of a report line, so
        // the same letters inside other text don't match.
        const std::size_t at = with.out.find("\n" + std::string(e.name) + " ");
        ASSERT_NE(at, std::string::npos) << e.name;
        // at is the newline before the row. With newlines at 100 and 180 the length is 180 - 100 -
        // 1 = 79, and neither newline is taken.
        const std::string shown = with.out.substr(at + 1, with.out.find('\n', at + 1) - at - 1);
        // The label starts at offset 69. A shorter line would make substr(69) throw, and one of
        // exactly 69 characters would have no label.
        ASSERT_GT(shown.size(), 69u) << shown;
        EXPECT_EQ(shown.substr(69), label) << shown;
    }
}

// With -s in place of -l there is no member list to add the column to, and the option is refused
// with status 16 instead of being ignored.
TEST(ContentListing, ContentNeedsTheMemberList) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("dist.xmi"), buildPdsXmit(distribution())));
    const RunResult r = runOpl({"-s", "-content", dir.file("dist.xmi")});
    EXPECT_EQ(r.status, 16);
    EXPECT_NE(r.err.find("The -content option needs -l!\n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace opl

namespace opl {
namespace {

using namespace fixture;
using namespace distributiontest;

// The content comes out the same whether the first block holds enough of the member
// (large blocks, fixed or variable) or its records must be read on (a block per record).
struct Layout {
    const char* name;
    std::uint8_t recfm;
    std::int32_t lrecl;
    std::int32_t blksize;
};
// googletest finds this overload by its name and prints the layout's name when a case fails,
// instead of the raw bytes of the struct.
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class ContentByLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(ContentByLayout, EachKindIsFound) {
    const Layout& l = GetParam();
    PdsSpec pds = pdsSpec("USER1.MIXED", l.recfm, l.lrecl, l.blksize);
    std::vector<std::string> lines;
    // A 3120-byte block holds 3120 / 80 = 39 fixed records, so 40 lines don't fit in the first
    // block even in the large fixed layout.
    for (int i = 0; i < 40; ++i) lines.push_back("//STEP" + std::to_string(i) + " EXEC PGM=IEFBR14");
    pds.members = {textMember("JCL", lines), bytesMember("PICTURE", jpegBytes()),
                   bytesMember("README", Bytes(ASCII_TEXT.begin(), ASCII_TEXT.end())),
                   bytesMember("NESTED", buildPdsXmit(innerLibrary()))};
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("lib.xmi"), buildPdsXmit(pds)));
    const RunResult r = runOpl({"-l", "-json", dir.file("lib.xmi")});
    std::string error;
    const std::optional<JsonValue> doc = parseJson(r.out, error);
    ASSERT_TRUE(doc) << error << r.err;
    std::map<std::string, std::string> found;
    // Keyed by name, the result doesn't depend on list order, and comparing whole maps also fails
    // on a missing or extra member.
    for (const JsonValue& m : (*doc)["dataSets"][0]["members"].items) found[m["name"].text] = m["content"].text;
    EXPECT_EQ(found, (std::map<std::string, std::string>{
                         {"JCL", "text"}, {"NESTED", "xmit"}, {"PICTURE", "binary"}, {"README", "ascii"}}));
}

// BlockPerRecord has a block size equal to its record length, so a block holds one record.
// VariableUnblocked allows 255 + 4 = 259, the record plus the block descriptor word. The names
// become part of the test names, where googletest takes letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Layouts, ContentByLayout,
                         ::testing::Values(Layout{"LargeFixedBlocks", RECFM_F | RECFM_B, 80, 3120},
                                           Layout{"BlockPerRecord", RECFM_F | RECFM_B, 80, 80},
                                           Layout{"VariableBlocks", RECFM_V | RECFM_B, 255, 3120},
                                           Layout{"VariableUnblocked", RECFM_V, 255, 259}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace opl
