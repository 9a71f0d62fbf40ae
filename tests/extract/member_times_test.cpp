// Files of members with ISPF statistics take the member's last-changed time, as -l shows
// it; -notimes leaves the time of writing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "distribution_fixture.h"
#include "extract_fixture.h"
#include "json_reader.h"

namespace opl {
namespace {

using namespace fixture;
using namespace distributiontest;
namespace fs = std::filesystem;

// Runs the program on a built library, and on a sample when there is one, then compares the
// modification times of the extracted files with the change times that a separate -l -json run
// lists. listedTime turns the listed text into a time_t, the unit modificationTime reads from
// stat. Where the writing time should stay, the check uses a clock reading, which has to be taken
// before the extract.
std::time_t modificationTime(const std::string& path) {
    struct stat s {};
    EXPECT_EQ(::stat(path.c_str(), &s), 0) << path;
    return s.st_mtime;
}

// "yyyy-mm-ddThh:mm[:ss]" of the JSON listing, as local time.
std::time_t listedTime(const std::string& iso) {
    std::tm t{};
    // Stays 0 when the text ends at the minutes: sscanf then fills five fields and leaves this one
    // alone, so the check accepts 5 as well as 6.
    int seconds = 0;
    EXPECT_GE(std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                          &t.tm_min, &seconds),
              5)
        << iso;
    // struct tm counts years from 1900 and months from 0, so 2023-06 becomes year 123, month 5.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_sec = seconds;
    // A negative value lets mktime work out whether daylight saving applied on that date; 0 would
    // claim standard time and could put a summer time an hour off.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Each member's last change as -l -json gives it; none for a member without statistics.
std::map<std::string, std::string> listedChanges(const std::string& input) {
    const RunResult r = runOpl({"-l", "-json", input});
    std::string error;
    const std::optional<JsonValue> doc = parseJson(r.out, error);
    EXPECT_TRUE(doc) << error;
    std::map<std::string, std::string> out;
    if (!doc) return out;
    for (const JsonValue& m : (*doc)["dataSets"][0]["members"].items)
        if (!m["ispf"].isNull()) out[m["name"].text] = m["ispf"]["changed"].text;
    return out;
}

// LATE has a change time with seconds, OLD one without, and PLAIN has no statistics, so one
// library covers all three outcomes. The time fields hold decimal digits as hex nibbles: hour 0x23
// means 23, not 35.
PdsSpec datedLibrary() {
    IspfStats withSeconds;
    withSeconds.changed = 0x0123181F;  // 2023, day 181: 30 June
    withSeconds.hour = 0x23;
    withSeconds.minute = 0x59;
    withSeconds.seconds = 0x58;
    IspfStats withoutSeconds;
    withoutSeconds.changed = 0x0099365F;  // 1999-12-31
    withoutSeconds.hour = 0x07;
    withoutSeconds.minute = 0x05;
    PdsSpec pds = pdsSpec("USER1.DATED");
    pds.members = {textMember("LATE", {"A"}, withSeconds), textMember("OLD", {"B"}, withoutSeconds),
                   textMember("PLAIN", {"C"})};
    return pds;
}

struct TimesCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
};

// GoogleTest finds this by the argument's namespace and prints the case name in failures instead
// of raw bytes.
void PrintTo(const TimesCase& c, std::ostream* os) { *os << c.name; }

class MemberTimes : public ::testing::TestWithParam<TimesCase> {};

TEST_P(MemberTimes, FilesTakeTheListedChange) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("dated.xmi"), buildPdsXmit(datedLibrary())));
    fs::create_directories(dir.file("out"));
    const std::time_t before = std::time(nullptr);
    RunSettings settings;
    settings.env = GetParam().env;
    const RunResult r = runOpl({"-e", "-all", "-defaults", "-type", "text", "-out", dir.file("out/&m.txt"),
                                dir.file("dated.xmi")},
                               settings);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto changes = listedChanges(dir.file("dated.xmi"));
    // Has to stop the test before the at() calls, which throw for a missing key. PLAIN must not be
    // in the map.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes.at("LATE"), "2023-06-30T23:59:58");
    EXPECT_EQ(modificationTime(dir.file("out/late.txt")), listedTime(changes.at("LATE")));
    EXPECT_EQ(modificationTime(dir.file("out/old.txt")), listedTime(changes.at("OLD")));
    // Without statistics: the time of writing.
    EXPECT_GE(modificationTime(dir.file("out/plain.txt")), before);
}

INSTANTIATE_TEST_SUITE_P(Writers, MemberTimes,
                         ::testing::Values(TimesCase{"Pool", {}}, TimesCase{"OneThread", {{"OPL_THREADS", "1"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemberTimesOption, NoTimesKeepsTheTimeOfWriting) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("dated.xmi"), buildPdsXmit(datedLibrary())));
    fs::create_directories(dir.file("out"));
    const std::time_t before = std::time(nullptr);
    const RunResult r = runOpl({"-e", "-all", "-defaults", "-notimes", "-type", "text", "-out",
                                dir.file("out/&m.txt"), dir.file("dated.xmi")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The listed changes lie in 1999 and 2023, before the clock reading, so a file that took its
    // member's time would fail here.
    for (const char* name : {"late.txt", "old.txt", "plain.txt"})
        EXPECT_GE(modificationTime(dir.file(std::string("out/") + name)), before) << name;
    const RunResult listed = runOpl({"-l", "-notimes", dir.file("dated.xmi")});
    EXPECT_EQ(listed.status, 16);
    EXPECT_NE(listed.err.find("The -notimes option needs -e!\n"), std::string::npos) << listed.err;
}

TEST(MemberTimesSamples, FilesOfTheSampleTakeTheListedChange) {
    const std::string sample = samplePath("pds-fb80.xmi");
    if (sample.empty()) GTEST_SKIP() << "../shared/samples is absent";
    TempDir dir;
    fs::create_directories(dir.file("out"));
    const RunResult r = runOpl({"-e", "-all", "-defaults", "-type", "auto", "-out", dir.file("out/&M.&e"), sample});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto changes = listedChanges(sample);
    ASSERT_EQ(changes.size(), 3u);  // the JPEG has no statistics
    // &M writes the name in upper case, as the listing gives it, so the map's key plus .txt names
    // the file.
    for (const auto& [name, changed] : changes)
        EXPECT_EQ(modificationTime(dir.file("out/" + name + ".txt")), listedTime(changed)) << name;
}

}  // namespace
}  // namespace opl
