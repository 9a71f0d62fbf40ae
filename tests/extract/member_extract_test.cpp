// The call protocol on partitioned data sets: member order, answers, naming,
// selection, aliases and refused members.
#include <sys/stat.h>

#include <algorithm>

#include "extract/binder_work_files.h"
#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// Data order CHARLIE, ALPHA, BRAVO; the directory is sorted by name.
PdsSpec threeMembers() {
    // The members hold 3, 1 and 2 records, so partial sums tell which members were counted.
    PdsSpec pds = pdsSpec("USER1.SOURCE");
    pds.members = {textMember("CHARLIE", {"C1", "C2", "C3"}), textMember("ALPHA", {"A1"}),
                   textMember("BRAVO", {"B1", "B2"})};
    return pds;
}

// Only a pointer to the pattern is stored, so the string passed in must live as long as the
// request is used. Record length and options keep their defaults unless a test sets them.
ExtractRequest memberRequest(const std::string& pattern, std::uint32_t format = FORMAT_2E) {
    ExtractRequest r;
    r.extractType = EXTRACT_CONVERT;
    r.outputFormat = format;
    r.dataSetNumber = 1;
    r.outputPath = pattern.c_str();
    return r;
}

// A 2e frame of an FB 80 record.
Bytes frame80(const char* line) { return concat({{0x00, 0x50}, ebcdicPadded(line, 80)}); }

// Only files that were completed count, in the order they were written. Announced targets that
// were skipped or failed do not appear.
std::vector<std::string> written(const std::vector<Event>& events) {
    std::vector<std::string> names;
    for (const Event& e : events)
        if (e.status == memberWritten) names.push_back(e.fileName);
    return names;
}

TEST(MemberProtocol, AllMembersInUnloadOrder) {
    TempDir dir;
    auto file = openPds(dir, threeMembers());
    const std::string pattern = dir.file("&M");
    ExtractRequest r = memberRequest(pattern);

    // The file is passed on the first call only. Later calls pass null and go on from the state
    // held in the request.
    EXPECT_EQ(extractDataSet(proceed, file.get(), &r), targetNew);
    EXPECT_STREQ(r.memberName, "CHARLIE");
    EXPECT_EQ(text(r.fileName), dir.file("CHARLIE"));
    // An announcement creates nothing yet, so the caller can still skip or stop without leaving a
    // file behind.
    EXPECT_FALSE(fileExists(dir.file("CHARLIE")));
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), memberWritten);
    EXPECT_EQ(text(r.fileName), dir.file("CHARLIE"));
    EXPECT_EQ(r.recordCount, 3u);
    EXPECT_EQ(r.filesCreated, 1u);
    EXPECT_EQ(readBytes(dir.file("CHARLIE")), concat({frame80("C1"), frame80("C2"), frame80("C3")}));

    // After memberWritten, proceed means go on to the next member; after targetNew it means write
    // this one. Each member therefore takes two calls.
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), targetNew);
    EXPECT_STREQ(r.memberName, "ALPHA");
    // The count belongs to the current member and starts again from zero with each announcement.
    EXPECT_EQ(r.recordCount, 0u);
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), memberWritten);
    EXPECT_EQ(r.recordCount, 1u);
    EXPECT_EQ(readBytes(dir.file("ALPHA")), frame80("A1"));
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), targetNew);
    EXPECT_STREQ(r.memberName, "BRAVO");
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), memberWritten);
    EXPECT_EQ(r.recordCount, 2u);

    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
    EXPECT_EQ(r.returnCode, 0u);
    EXPECT_EQ(r.message, nullptr);
    EXPECT_EQ(r.fileName, nullptr);
    // At the end the same field holds the total over the members: 3 + 1 + 2 = 6.
    EXPECT_EQ(r.recordCount, 6u);
    EXPECT_EQ(r.filesCreated, 3u);
    EXPECT_EQ(r.filesReplaced, 0u);
    EXPECT_EQ(r.filesSkipped, 0u);

    // Once finished, only stop is accepted. A further proceed is answered with an error and does
    // not start the extract again.
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
    EXPECT_EQ(r.returnCode, 16u);
    EXPECT_EQ(text(r.message), "Internal error: restart not allowed");
    // Cleared so that the 6 seen after the stop must have been put there by the stop itself.
    r.recordCount = 0;
    EXPECT_EQ(extractDataSet(stop, nullptr, &r), finished);
    EXPECT_EQ(r.recordCount, 6u);
    // The stop reports the result of the extract, so the 16 from the refused restart is gone. It
    // also releases the state, which is why a caller has to make this call even after finished.
    EXPECT_EQ(r.returnCode, 0u);
    EXPECT_TRUE(r.state == nullptr);
}

TEST(MemberProtocol, SkippedMembersAreCountedAndPassedOver) {
    TempDir dir;
    auto file = openPds(dir, threeMembers());
    const std::string pattern = dir.file("&M");
    ExtractRequest r = memberRequest(pattern);
    ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetNew);
    // A skip leads straight to the next announcement, with no event for the member passed over.
    EXPECT_EQ(extractDataSet(skip, nullptr, &r), targetNew);
    EXPECT_STREQ(r.memberName, "ALPHA");
    EXPECT_EQ(r.filesSkipped, 1u);
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), memberWritten);
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), targetNew);
    // Skipping the last member gives finished at once. The total of 1 comes from ALPHA alone, as
    // skipped members add no records.
    EXPECT_EQ(extractDataSet(skip, nullptr, &r), finished);
    EXPECT_EQ(r.returnCode, 0u);
    EXPECT_EQ(r.recordCount, 1u);
    EXPECT_EQ(r.filesSkipped, 2u);
    EXPECT_EQ(r.filesCreated, 1u);
    // in.xmi is the transmitted file the fixture placed in the directory; beside it only ALPHA may
    // exist.
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"ALPHA", "in.xmi"}));
    extractDataSet(stop, nullptr, &r);
}

TEST(MemberProtocol, StopAfterOneMemberGivesItsTotal) {
    TempDir dir;
    auto file = openPds(dir, threeMembers());
    const std::string pattern = dir.file("&M");
    ExtractRequest r = memberRequest(pattern);
    ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetNew);
    ASSERT_EQ(extractDataSet(proceed, nullptr, &r), memberWritten);
    ASSERT_EQ(extractDataSet(proceed, nullptr, &r), targetNew);
    // The stop comes while ALPHA is announced but not written. The total is therefore CHARLIE's 3
    // records, and memberName still shows ALPHA although no file was made for it.
    EXPECT_EQ(extractDataSet(stop, nullptr, &r), finished);
    EXPECT_EQ(r.recordCount, 3u);
    EXPECT_EQ(r.fileName, nullptr);
    EXPECT_TRUE(r.state == nullptr);
    EXPECT_STREQ(r.memberName, "ALPHA");
    EXPECT_FALSE(fileExists(dir.file("ALPHA")));
}

TEST(MemberProtocol, ExistingTargetIsAnnouncedAndReplaced) {
    TempDir dir;
    auto file = openPds(dir, threeMembers());
    // The old file is much longer than the 82 bytes of the new one, so bytes left over from it
    // would show up in the comparison at the end.
    ASSERT_TRUE(writeFile(dir.file("alpha.bin"), Bytes(1000, 0x11)));
    const std::string pattern = dir.file("&m.bin");
    ExtractRequest r = memberRequest(pattern);
    const std::vector<Event> events = driveExtract(*file, r);
    // Two events for each of three members and the final one. ALPHA comes second, so its
    // announcement is event 2.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].status, targetNew);
    EXPECT_EQ(events[2].status, targetExists);
    EXPECT_EQ(events[2].fileName, dir.file("alpha.bin"));
    EXPECT_EQ(events[4].status, targetNew);
    // A replaced file is counted apart from the created ones: 2 + 1 makes the three members.
    EXPECT_EQ(r.filesCreated, 2u);
    EXPECT_EQ(r.filesReplaced, 1u);
    EXPECT_EQ(readBytes(dir.file("alpha.bin")), frame80("A1"));
}

struct PatternCase {
    const char* pattern;  // "@" stands for the temporary directory
    const char* member;
    const char* target;   // null: the pattern is refused
};

TEST(MemberProtocol, PathPatterns) {
    // The accepted rows have the member symbol as the whole last part of the path, or followed by
    // a dot and any suffix. &M keeps the name's case and &m lowers it; &D or &d at the start gives
    // the directory of the transmitted file, with or without a slash after it.
    const PatternCase cases[] = {
        {"@/&M", "PAYROLL", "@/PAYROLL"},
        {"@/&m.txt", "PAYROLL", "@/payroll.txt"},
        {"@/&m.", "PAYROLL", "@/payroll."},
        {"@/&M.a.b", "PAYROLL", "@/PAYROLL.a.b"},
        {"&D/&m.txt", "PAYROLL", "@/payroll.txt"},
        {"&d&M", "PAYROLL", "@/PAYROLL"},
        {"@/&m", "$A#B@1", "@/$a#b@1"},  // only A to Z are lowered
        {"@/&M", "$A#B@1", "@/$A#B@1"},
        {"@/x&M", "PAYROLL", nullptr},
        {"@/&Mx", "PAYROLL", nullptr},
        {"@/&X", "PAYROLL", nullptr},
        {"@/&", "PAYROLL", nullptr},
        {"@/&M/x", "PAYROLL", nullptr},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        TempDir dir;
        PdsSpec pds = pdsSpec();
        pds.members = {textMember(c.member, {"LINE"})};
        auto file = openPds(dir, pds);
        auto expand = [&](const char* s) {
            std::string v = s;
            // Only a leading @ is replaced, since an @ can also be part of a member name, as in
            // $A#B@1.
            if (v[0] == '@') v = dir.path() + v.substr(1);
            return v;
        };
        const std::string pattern = expand(c.pattern);
        ExtractRequest r = memberRequest(pattern);
        const ExtractStatus status = extractDataSet(proceed, file.get(), &r);
        if (c.target == nullptr) {
            // The pattern is refused on the first call, before a member is announced.
            EXPECT_EQ(status, finished);
            EXPECT_EQ(r.returnCode, 12u);
            EXPECT_EQ(text(r.message), "Invalid target file name pattern");
            EXPECT_EQ(text(r.fileName), pattern[0] == '&' ? dir.path() + "/" + pattern.substr(2) : pattern);
            EXPECT_TRUE(r.state != nullptr);  // freed by the stop
            // The failed extract cannot be resumed; it still holds its state until the stop below.
            EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
            EXPECT_EQ(text(r.message), "Internal error: restart not allowed");
        } else {
            EXPECT_EQ(status, targetNew);
            EXPECT_EQ(text(r.fileName), expand(c.target));
            EXPECT_EQ(extractDataSet(proceed, nullptr, &r), memberWritten);
            EXPECT_TRUE(fileExists(expand(c.target)));
        }
        // Needed on both paths: the refused pattern and the written member each leave state
        // behind.
        extractDataSet(stop, nullptr, &r);
        EXPECT_TRUE(r.state == nullptr);
    }
}

// A row with a message expects no file at all, even if some of its names exist.
struct SelectionCase {
    const char* name;
    std::vector<std::string> names;
    std::vector<std::string> files;  // written, in order
    const char* message = nullptr;   // "%s" stands for the transmitted file's path
};

TEST(MemberProtocol, Selections) {
    // Names match without regard to case and by their first eight characters, so ALPHABETICAL
    // finds ALPHABET. The files come in unload order whatever the order of the request, and a
    // member found by two entries is written once. ALPHA% finds nothing: it asks for six
    // characters, while ALPHA has five and ALPHABET eight.
    const SelectionCase cases[] = {
        {"LowerCase", {"bravo"}, {"BRAVO"}},
        {"UnloadOrderWins", {"BRAVO", "CHARLIE"}, {"CHARLIE", "BRAVO"}},
        {"FirstEightCharacters", {"ALPHABETICAL"}, {"ALPHABET"}},
        {"Duplicates", {"ALPHA", "alpha"}, {"ALPHA"}},
        {"MissingNameStopsFirst", {"ALPHA", "NOPE"}, {}, "Member \"NOPE\" not found in %s"},
        {"MissingNameAsTyped", {"nope"}, {}, "Member \"nope\" not found in %s"},
        // ISPF patterns; the data comes in unload order CHARLIE, ALPHA, BRAVO, ALPHABET.
        {"StarSuffix", {"ALPHA*"}, {"ALPHA", "ALPHABET"}},
        {"StarAlone", {"*"}, {"CHARLIE", "ALPHA", "BRAVO", "ALPHABET"}},
        {"StarsAround", {"**H**"}, {"CHARLIE", "ALPHA", "ALPHABET"}},
        {"StarInside", {"A*A"}, {"ALPHA"}},
        {"StarBacktracks", {"*A*T"}, {"ALPHABET"}},
        {"PercentPerCharacter", {"%%%%%"}, {"ALPHA", "BRAVO"}},
        {"PercentThenStar", {"%R*"}, {"BRAVO"}},
        {"LowerCasePattern", {"b*"}, {"BRAVO"}},
        {"PatternAndNames", {"charlie", "*T", "ALPHABET"}, {"CHARLIE", "ALPHABET"}},
        {"PercentIsNeverABlank", {"ALPHA%"}, {}, "Member \"ALPHA%\" not found in %s"},
        {"PatternMatchingNothingStops", {"ALPHA", "Z*"}, {}, "Member \"Z*\" not found in %s"},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PdsSpec pds = threeMembers();
        // A second name that begins with ALPHA separates exact matches from prefixes: A*A must
        // take ALPHA but not ALPHABET, which ends in T.
        pds.members.push_back(textMember("ALPHABET", {"X"}));
        auto file = openPds(dir, pds);
        // memberNames takes pointers to writable characters, which the const row cannot give. The
        // copies must outlive the extract and must not be added to once their addresses are taken.
        std::vector<std::string> storage = c.names;
        std::vector<char*> names;
        for (std::string& s : storage) names.push_back(s.data());
        const std::string pattern = dir.file("&M");
        ExtractRequest r = memberRequest(pattern);
        r.memberNames = names.data();
        r.memberCount = static_cast<std::uint32_t>(names.size());
        const std::vector<Event> events = driveExtract(*file, r);
        std::vector<std::string> expected;
        for (const std::string& f : c.files) expected.push_back(dir.file(f));
        EXPECT_EQ(written(events), expected);
        if (c.message == nullptr) {
            EXPECT_EQ(events.back().returnCode, 0u);
            // A null message appears in the recorded events as this text.
            EXPECT_EQ(events.back().message, "(null)");
        } else {
            std::string message = c.message;
            message.replace(message.find("%s"), 2, file->path());
            EXPECT_EQ(events.back().returnCode, 12u);
            EXPECT_EQ(events.back().message, message);
            // The names are checked before the first announcement, so one that is missing stops
            // the extract before ALPHA is written, although ALPHA itself exists.
            EXPECT_EQ(events.size(), 1u);
            EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"in.xmi"}));
        }
    }
}

TEST(MemberProtocol, Aliases) {
    struct AliasCase {
        const char* name;
        std::vector<std::string> names;  // empty: all members
        std::vector<std::string> files;
    };
    // Each member's data is written once. Its main name wins if it is selected or nothing is;
    // otherwise the first selected alias in directory order names the file. C* matches CHARLIE and
    // both its aliases but gives only CHARLIE, while %ALIAS* matches no main name and so gives
    // CALIAS1 and BALIAS.
    const AliasCase cases[] = {
        {"AllUnderMainNames", {}, {"CHARLIE", "ALPHA", "BRAVO"}},
        {"AliasAlone", {"CALIAS2"}, {"CALIAS2"}},
        {"MemberAndAlias", {"CALIAS1", "CHARLIE"}, {"CHARLIE"}},
        {"FirstAliasInDirectoryOrder", {"CALIAS2", "CALIAS1"}, {"CALIAS1"}},
        {"AliasOfSecondMember", {"BALIAS"}, {"BALIAS"}},
        {"PatternOfAliasesOnly", {"%ALIAS*"}, {"CALIAS1", "BALIAS"}},
        {"PatternOfMemberAndAliases", {"C*"}, {"CHARLIE"}},
        {"StarIsEveryMemberOnce", {"*"}, {"CHARLIE", "ALPHA", "BRAVO"}},
    };
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PdsSpec pds = threeMembers();
        // Given in reverse, so that CALIAS1 can come first only by directory order, not by the
        // order of definition.
        pds.members[0].aliases = {{"CALIAS2"}, {"CALIAS1"}};
        pds.members[2].aliases = {{"BALIAS"}};
        auto file = openPds(dir, pds);
        ASSERT_TRUE(file->dataSets().size() == 1);
        std::vector<std::string> storage = c.names;
        std::vector<char*> names;
        for (std::string& s : storage) names.push_back(s.data());
        const std::string pattern = dir.file("&M");
        ExtractRequest r = memberRequest(pattern);
        // No list and a count of zero select all members.
        r.memberNames = names.empty() ? nullptr : names.data();
        r.memberCount = static_cast<std::uint32_t>(names.size());
        const std::vector<Event> events = driveExtract(*file, r);
        std::vector<std::string> expected;
        for (const std::string& f : c.files) expected.push_back(dir.file(f));
        EXPECT_EQ(written(events), expected);
        EXPECT_EQ(events.back().returnCode, 0u) << events.back().message;
    }
}

TEST(MemberProtocol, AliasWritesTheMembersData) {
    TempDir dir;
    PdsSpec pds = threeMembers();
    // The alias belongs to ALPHA, so the file must hold ALPHA's record under the alias's name.
    pds.members[1].aliases = {{"FIRST"}};
    auto file = openPds(dir, pds);
    // Typed in lower case, the name still finds FIRST in the directory; the lower case of the
    // file's name comes from &m.
    char name[] = "first";
    char* names[] = {name};
    const std::string pattern = dir.file("&m");
    ExtractRequest r = memberRequest(pattern);
    r.memberNames = names;
    r.memberCount = 1;
    driveExtract(*file, r);
    EXPECT_EQ(readBytes(dir.file("first")), frame80("A1"));
    EXPECT_EQ(r.recordCount, 1u);
}

TEST(MemberProtocol, DataWithoutDirectoryEntryIsPassedOver) {
    TempDir dir;
    PdsSpec pds = threeMembers();
    PdsImage image = buildPdsImage(pds);
    // Point ALPHA's entry elsewhere: its data then belongs to no entry.
    const EntryLocation at = findEntry(image, "ALPHA");
    ASSERT_TRUE(at.found);
    // Skips the eight bytes of the entry's name to overwrite the three-byte address behind it. The
    // data of ALPHA stays in the image, but no entry leads to it any more.
    putField(image.directoryBlocks[at.block], 20 + at.offset + 8, 0x7F0001, 3);
    auto file = openPds(dir, pds, image);
    const std::string pattern = dir.file("&M");
    ExtractRequest r = memberRequest(pattern);
    const std::vector<Event> events = driveExtract(*file, r);
    EXPECT_EQ(written(events), (std::vector<std::string>{dir.file("CHARLIE"), dir.file("BRAVO")}));
    EXPECT_EQ(events.back().returnCode, 0u);
    // CHARLIE's 3 and BRAVO's 2; the data without an entry adds nothing to the total.
    EXPECT_EQ(r.recordCount, 5u);
}

TEST(MemberProtocol, UnusableMemberNamesAreRefused) {
    // Names that would put a file outside the pattern's directory, or name the directory.
    TempDir dir;
    PdsSpec pds = pdsSpec();
    // The unusable names are those with a slash, the two directory names and the blank one. X.Y
    // shows that a dot within a name is accepted.
    pds.members = {textMember("../X", {"ESCAPE"}), textMember("..", {"UP"}), textMember(".", {"HERE"}),
                   textMember("A/B", {"SUB"}), textMember("", {"BLANK"}), textMember("GOOD", {"G"}),
                   textMember("X.Y", {"DOT"})};
    auto file = openPds(dir, pds);
    // The pattern points to a subdirectory so that a file for ../X would land beside in.xmi, where
    // the listing of the outer directory would reveal it.
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    const std::string pattern = dir.file("out/&M");
    ExtractRequest r = memberRequest(pattern);
    const std::vector<Event> events = driveExtract(*file, r);
    // In unload order. Each refused member gives exactly one event and no announcement, so the
    // position moves on by one for each name.
    const std::vector<std::string> refused = {"../X", "..", ".", "A/B", ""};
    std::size_t at = 0;
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        ASSERT_LT(at, events.size());
        EXPECT_EQ(events[at].status, memberMessage);
        EXPECT_EQ(events[at].returnCode, RC_WARNING);  // a refused member is a warning
        EXPECT_EQ(events[at].message, "Member name is not usable as a file name");
        EXPECT_EQ(events[at].fileName, file->path());
        EXPECT_EQ(events[at].memberName, name);
        ++at;
    }
    EXPECT_EQ(written(events), (std::vector<std::string>{dir.file("out/GOOD"), dir.file("out/X.Y")}));
    EXPECT_EQ(events.back().status, finished);
    // The warnings do not carry over into the final return code.
    EXPECT_EQ(events.back().returnCode, 0u);
    // A refused member counts as skipped, although the caller never answered skip.
    EXPECT_EQ(r.filesSkipped, 5u);
    EXPECT_EQ(r.filesCreated, 2u);
    EXPECT_EQ(r.recordCount, 2u);
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"in.xmi", "out"}));
    EXPECT_EQ(listDirectory(dir.file("out")), (std::vector<std::string>{"GOOD", "X.Y"}));
}

TEST(MemberProtocol, EmptyMemberGivesEmptyFile) {
    TempDir dir;
    PdsSpec pds = threeMembers();
    // Leaves ALPHA with its directory entry but no records. It must still be announced and written
    // like the others.
    pds.members[1].records.clear();
    auto file = openPds(dir, pds);
    const std::string pattern = dir.file("&M");
    ExtractRequest r = memberRequest(pattern);
    const std::vector<Event> events = driveExtract(*file, r);
    ASSERT_EQ(events.size(), 7u);
    // CHARLIE takes events 0 and 1, so this is ALPHA's completion.
    EXPECT_EQ(events[3].status, memberWritten);
    EXPECT_EQ(events[3].recordCount, 0u);
    EXPECT_TRUE(fileExists(dir.file("ALPHA")));
    EXPECT_EQ(readBytes(dir.file("ALPHA")), Bytes{});
    EXPECT_EQ(r.filesCreated, 3u);
    EXPECT_EQ(r.recordCount, 5u);
}

TEST(MemberProtocol, FailedMemberIsRemovedAndEndsTheExtract) {
    TempDir dir;
    PdsSpec pds = threeMembers();
    // With blanks stripped, A1 shrinks to two bytes and fits the limit of 40. The second record
    // has nothing to strip, stays at 80 bytes and fails.
    pds.members[1].records = {ebcdic("A1"), Bytes(80, 0xC1)};  // no trailing blanks to strip
    auto file = openPds(dir, pds);
    const std::string pattern = dir.file("&M");
    ExtractRequest r = memberRequest(pattern, FORMAT_NONE);
    r.recordLength = 40;
    r.options = OPT_STRIP;
    r.padChar = 0x40;
    const std::vector<Event> events = driveExtract(*file, r);
    // CHARLIE's two events, ALPHA's announcement and the failure. BRAVO is never reached.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].status, memberWritten);
    EXPECT_EQ(events[3].status, finished);
    EXPECT_EQ(events[3].returnCode, 8u);
    EXPECT_EQ(events[3].message, "Record would be truncated");
    EXPECT_EQ(events[3].fileName, "(null)");
    // At the failure this is the count for ALPHA alone: its first record had been written.
    EXPECT_EQ(events[3].recordCount, 1u);
    EXPECT_TRUE(fileExists(dir.file("CHARLIE")));
    // The failed member's file goes, while the files finished before it stay.
    EXPECT_FALSE(fileExists(dir.file("ALPHA")));
    EXPECT_EQ(r.filesCreated, 1u);
    EXPECT_EQ(r.recordCount, 3u);  // the stop gives the total of the members done
}

TEST(MemberProtocol, OutputThatCannotBeCreated) {
    TempDir dir;
    auto file = openPds(dir, threeMembers());
    const std::string pattern = dir.file("missing/&M");
    ExtractRequest r = memberRequest(pattern);
    const std::vector<Event> events = driveExtract(*file, r);
    // The announcement does not check that the directory exists. The failure comes only when
    // proceed tries to create the file, and missing directories are not made.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].status, finished);
    EXPECT_EQ(events[1].returnCode, 12u);
    // The system's own text for the failed open, reported with the target's path rather than the
    // transmitted file's.
    EXPECT_EQ(events[1].message, "No such file or directory");
    EXPECT_EQ(events[1].fileName, dir.file("missing/CHARLIE"));
    EXPECT_EQ(r.filesCreated, 0u);
}

TEST(MemberProtocol, EmptyDirectory) {
    TempDir dir;
    auto file = openPds(dir, pdsSpec());
    const std::string pattern = dir.file("&M");
    ExtractRequest r = memberRequest(pattern);
    std::vector<Event> events = driveExtract(*file, r);
    // With nothing selected, having no members is a normal end, not an error.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, finished);
    EXPECT_EQ(events[0].returnCode, 0u);
    EXPECT_EQ(events[0].message, "(null)");

    char name[] = "ANY";
    char* names[] = {name};
    // The same empty data set fails once a name is asked for, because a selected name must be
    // found.
    ExtractRequest selected = memberRequest(pattern);
    selected.memberNames = names;
    selected.memberCount = 1;
    events = driveExtract(*file, selected);
    EXPECT_EQ(events.back().returnCode, 12u);
    EXPECT_EQ(events.back().message, "Member \"ANY\" not found in " + file->path());
}

// Each module consists of three blocks: 24 bytes, a control block of 4 + 2 + 2 + 8 + 4 = 20 bytes,
// and text of 100 or 300 bytes. PROGB is unloaded first, against the directory's order.
PdsSpec loadLibrary() {
    PdsSpec pds = pdsSpec("USER1.LOAD", RECFM_U, 0, 6144);
    const Bytes control = concat({Bytes{0x01, 0, 0, 0}, be(4, 2), be(0, 2), Bytes(8, 0), Bytes(4, 0)});
    pds.members = {loadModuleMember("PROGB", {concat({Bytes{0x20}, Bytes(23, 0)}), control, Bytes(100, 0x47)}),
                   loadModuleMember("PROGA", {concat({Bytes{0x20}, Bytes(23, 0)}), control, Bytes(300, 0x58)})};
    return pds;
}

TEST(MemberProtocol, LoadModuleAdmission) {
    struct AdmissionCase {
        const char* name;
        std::uint32_t type;
        std::uint8_t attributes1;
        std::uint8_t attributes2;
        bool programObject;
        const char* message;
    };
    // Whether a module is admitted depends on its attributes and on the kind of extract: the two
    // scatter rows have the same attribute bytes, yet only the relink is refused.
    const AdmissionCase cases[] = {
        {"ProgramObject", EXTRACT_TEXT, 0x02, 0x08, true, "Extract of Program Object is not supported"},
        {"NotEditable", EXTRACT_DELINK, 0x22, 0x08, false, "Extract of NOEDIT load module is not supported"},
        {"Overlay", EXTRACT_TEXT, 0x26, 0x00, false, "Extract of overlay load module is not supported"},
        {"ScatterRelink", EXTRACT_RELINK, 0x06, 0x00, false, "Relink of scatter-load module is not supported"},
        {"ScatterDelink", EXTRACT_DELINK, 0x06, 0x00, false, nullptr},  // admitted
    };
    for (const AdmissionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PdsSpec pds = loadLibrary();
        // Only PROGB is changed. PROGA keeps its attributes and must be announced after the
        // refusal.
        pds.members[0].loadModule->attributes1 = c.attributes1;
        pds.members[0].loadModule->attributes2 = c.attributes2;
        pds.members[0].loadModule->programObject = c.programObject;
        auto file = openPds(dir, pds);
        const std::string pattern = dir.file("&M");
        ExtractRequest r = memberRequest(pattern);
        r.extractType = c.type;
        const std::vector<Event> events = driveExtract(*file, r);
        // For the admitted module the announcement is the proof; what the extract does afterwards
        // is not part of this test.
        if (c.message == nullptr) {
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events[0].status, targetNew);
            EXPECT_EQ(events[0].memberName, "PROGB");
            continue;
        }
        // The refusal, PROGA's announcement and one closing event.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].status, memberMessage);
        EXPECT_EQ(events[0].memberName, "PROGB");
        EXPECT_EQ(events[0].message, c.message);
        EXPECT_EQ(events[0].returnCode, RC_WARNING);
        // The warning belongs to the refused member's event only; the next event starts again from
        // RC_OK.
        EXPECT_EQ(events[1].returnCode, RC_OK);
        // The next member is read as a load module.
        EXPECT_EQ(events[1].status, targetNew);
        EXPECT_EQ(r.filesSkipped, 1u);
    }
}

// The run's work files serve each of its relink extracts under the same names.
TEST(MemberProtocol, RelinkKeepsItsWorkFileNames) {
    // Declared outside the loop so that one object serves both extracts, while the directory and
    // the transmitted file are new in each round.
    BinderWorkFiles work;
    std::string first[2];
    for (int round = 0; round < 2; ++round) {
        TempDir dir;
        auto file = openPds(dir, loadLibrary());
        const std::string pattern = dir.file("&M");
        ExtractRequest r = memberRequest(pattern);
        r.extractType = EXTRACT_RELINK;
        r.binderWorkFiles = &work;
        // The events are not examined: the test is about the names of the work files, not the
        // outcome of the relink.
        driveExtract(*file, r);
        // Without this, two empty names would compare equal and the test would pass with no work
        // files at all.
        ASSERT_FALSE(work.deck().empty());
        if (round == 0) {
            first[0] = work.deck();
            first[1] = work.parameters();
        } else {
            EXPECT_EQ(work.deck(), first[0]);
            EXPECT_EQ(work.parameters(), first[1]);
        }
    }
}

TEST(MemberProtocol, LoadModuleBlocksAsRecords) {
    TempDir dir;
    auto file = openPds(dir, loadLibrary());
    const std::string pattern = dir.file("&M");
    // With the convert extract a load module is treated as plain RECFM U data: each block becomes
    // one record, whatever it holds.
    ExtractRequest r = memberRequest(pattern, FORMAT_2E);
    const std::vector<Event> events = driveExtract(*file, r);
    EXPECT_EQ(written(events), (std::vector<std::string>{dir.file("PROGB"), dir.file("PROGA")}));
    EXPECT_EQ(events.back().returnCode, 0u) << events.back().message;
    // Must stay equal to the control block built in loadLibrary.
    const Bytes control = concat({Bytes{0x01, 0, 0, 0}, be(4, 2), be(0, 2), Bytes(8, 0), Bytes(4, 0)});
    // Three frames, each with its two-byte length: 26 + 22 + 102 = 150 bytes.
    EXPECT_EQ(readBytes(dir.file("PROGB")), concat({be(24, 2), Bytes{0x20}, Bytes(23, 0), be(20, 2), control,
                                                    be(100, 2), Bytes(100, 0x47)}));
    // Three blocks from each of the two modules.
    EXPECT_EQ(r.recordCount, 6u);
}

// Fixed-length records that go out as they are stored are copied a block at a time:
// the file and the record count are those of a copy record by record, the trace of
// every write keeps one write per record, and a block with a partial record still fails
// after the whole ones.
TEST(MemberProtocol, FixedRecordsCopiedAsStored) {
    const std::vector<std::string> lines = {"R1", "R2", "R3", "R4", "R5", "R6", "R7"};
    Bytes expected;
    for (const std::string& line : lines) expected = concat({expected, ebcdicPadded(line.c_str(), 80)});
    struct Case {
        std::uint32_t recordLength;
        std::uint8_t options;
        std::uint32_t traceLevel;
    };
    // The file must be the same in each case: record length equal to LRECL, record length 0,
    // blanks stripped, and with a trace level of 3.
    for (const Case& c : {Case{80, 0, 0}, Case{0, 0, 0}, Case{80, OPT_STRIP, 0}, Case{80, 0, 3}}) {
        SCOPED_TRACE(std::to_string(c.recordLength) + " " + std::to_string(c.options) + " " + std::to_string(c.traceLevel));
        TempDir dir;
        // A block of 240 holds three records, so the seven lines fill two blocks and leave a short
        // third one.
        PdsSpec pds = pdsSpec("USER1.FIXED", RECFM_F | RECFM_B, 80, 240);
        pds.members = {textMember("SEVEN", lines), textMember("ONE", {"R1"})};
        auto file = openPds(dir, pds);
        const std::string pattern = dir.file("&M");
        ExtractRequest r = memberRequest(pattern, FORMAT_F);
        r.recordLength = c.recordLength;
        r.options = c.options;
        r.traceLevel = c.traceLevel;
        ::testing::internal::CaptureStderr();
        const std::vector<Event> events = driveExtract(*file, r);
        // Read before the first assertion that can leave the test, since this call also ends the
        // capture of stderr.
        const std::string trace = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(events.size(), 5u);
        EXPECT_EQ(events[1].recordCount, 7u);
        EXPECT_EQ(events[3].recordCount, 1u);
        EXPECT_EQ(events.back().returnCode, 0u) << events.back().message;
        EXPECT_EQ(readBytes(dir.file("SEVEN")), expected);
        EXPECT_EQ(readBytes(dir.file("ONE")), ebcdicPadded("R1", 80));
        if (c.traceLevel == 3) {
            std::size_t writes = 0;
            const std::string seven = "\"" + dir.file("SEVEN") + "\")";
            // Looks at the first quoted string after each fwrite( and counts the call only if it
            // is the path of SEVEN, so writes to ONE are left out. Moving one character on keeps
            // the search from finding the same call again.
            for (std::size_t at = 0; (at = trace.find("fwrite(", at)) != std::string::npos; ++at)
                if (trace.compare(trace.find('"', at), seven.size(), seven) == 0) ++writes;
            // One per record; copying by block would show only three.
            EXPECT_EQ(writes, 7u);
        }
    }

    TempDir dir;
    PdsSpec pds = pdsSpec("USER1.FIXED", RECFM_F | RECFM_B, 80, 400);
    PdsMember broken;
    broken.name = "BROKEN";
    // The first block holds two whole records in 160 bytes. The second has 170 bytes, two records
    // and a tail of 10, which is no multiple of 80.
    broken.blocks = {concat({ebcdicPadded("B1", 80), ebcdicPadded("B2", 80)}),
                     concat({ebcdicPadded("B3", 80), ebcdicPadded("B4", 80), ebcdicPadded("TAIL", 10)})};
    pds.members = {broken};
    auto file = openPds(dir, pds);
    const std::string pattern = dir.file("&M");
    ExtractRequest r = memberRequest(pattern, FORMAT_F);
    r.recordLength = 80;
    const std::vector<Event> events = driveExtract(*file, r);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].message, "Invalid member data record length");
    // The whole records ahead of the tail are still counted: 2 + 2.
    EXPECT_EQ(events[1].recordCount, 4u);
    // The file is removed although four records had gone into it.
    EXPECT_FALSE(fileExists(dir.file("BROKEN")));
}

}  // namespace
}  // namespace opl
