// What an extract leaves on disk when it fails, and where it may write at all: a file
// whose extraction fails is gone afterwards (an old file under its name stays as it
// was), a link under its name is replaced, never followed, and no member name puts a file outside the
// folder of the output pattern. Checked for every extract type by walking the whole
// folder tree of the test.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// One way of extracting, as the request fields that choose it. The name is for SCOPED_TRACE, so
// that a failure inside a loop tells which row it belongs to.
struct ExtractKind {
    const char* name;
    std::uint32_t type;
    std::uint32_t format;
    std::uint8_t options;
    std::uint32_t recordLength;
};

// Every extract type that writes files without an external program, and the framings
// of convert.
const ExtractKind KINDS[] = {
    {"text", EXTRACT_TEXT, 0, 0, 0},
    {"dump", EXTRACT_DUMP, 0, 0, 0},
    {"tos", EXTRACT_TOS, 0, 0, 0},
    {"ibm", EXTRACT_IBM, 0, 0, 0},
    {"convert f", EXTRACT_CONVERT, FORMAT_F, OPT_ASCII, 0},
    {"convert f as stored", EXTRACT_CONVERT, FORMAT_F, 0, 0},
    {"convert 0", EXTRACT_CONVERT, FORMAT_NONE, 0, 0},
    {"convert 2e", EXTRACT_CONVERT, FORMAT_2E, 0, 0},
    {"convert 4s", EXTRACT_CONVERT, FORMAT_4, OPT_SPANNED, 0},
    {"convert vb", EXTRACT_CONVERT, FORMAT_V, OPT_BLOCKED, 0},
    {"convert vbs", EXTRACT_CONVERT, FORMAT_V, OPT_BLOCKED | OPT_SPANNED, 0},
};

// Keep the string passed in alive as long as the request: what is handed over is its c_str(). The
// tests therefore hold the pattern in a local variable instead of passing a temporary.
ExtractRequest requestFor(const ExtractKind& kind, const std::string& outputPath) {
    ExtractRequest r;
    r.extractType = kind.type;
    r.outputFormat = kind.format;
    r.options = kind.options;
    r.recordLength = kind.recordLength;
    r.dataSetNumber = 1;
    r.outputPath = outputPath.c_str();
    return r;
}

// Every entry under the folder, as paths relative to it, sorted.
std::vector<std::string> tree(const std::string& root) {
    namespace fs = std::filesystem;
    // An error ends the walk and leaves the entries found so far, which then do not match the
    // expected list. fs::relative resolves links: an out/BRAVO that is still a link to victim
    // would be listed as victim, and the comparison would fail as well.
    std::vector<std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        entries.push_back(fs::relative(it->path(), root, ec).string());
    // Directory order is not defined. The expected lists in the tests must be written in this byte
    // order, where "in.xmi" precedes "out" and "out" precedes "out/ALPHA".
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Takes the names from the memberWritten events alone; a target that was merely announced does not
// count as written.
std::vector<std::string> writtenFiles(const std::vector<Event>& events) {
    std::vector<std::string> names;
    for (const Event& e : events)
        if (e.status == memberWritten) names.push_back(e.fileName);
    return names;
}

// An ASSERT needs a function returning void, and a failure leaves this helper, not the test that
// called it.
void makeFolder(const TempDir& dir, const char* name) { ASSERT_EQ(mkdir(dir.file(name).c_str(), 0755), 0); }

void writeText(const std::string& path, const std::string& content) {
    ASSERT_TRUE(writeFile(path, Bytes(content.begin(), content.end())));
}

// ALPHA and CHARLIE are sound; BRAVO's only block is 250 bytes, three records of 80
// and ten bytes that are no record, so that BRAVO fails after its first records have
// been written.
PdsSpec libraryWithDamagedMiddleMember() {
    // With fixed records of 80 the 250-byte block divides into 3 records and a rest of 10. The
    // block size of 800 allows a short block, so it is the rest alone that is wrong.
    PdsSpec pds = pdsSpec("USER1.SOURCE", RECFM_F | RECFM_B, 80, 800);
    PdsMember bravo;
    bravo.name = "BRAVO";
    bravo.blocks = {concat({ebcdicPadded("B1", 80), ebcdicPadded("B2", 80), ebcdicPadded("B3", 80),
                            ebcdicPadded("TAIL", 10)})};
    pds.members = {textMember("ALPHA", {"A1", "A2"}), bravo, textMember("CHARLIE", {"C1"})};
    return pds;
}

// The damage shows up after BRAVO's target has been opened for writing, so the test sees whether a
// started file is cleaned up and whether the finished one before it survives.
TEST(ExtractLeftovers, DamagedMemberInTheMiddleLeavesOnlyTheMembersBeforeIt) {
    for (const ExtractKind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        auto file = openPds(dir, libraryWithDamagedMiddleMember());
        makeFolder(dir, "out");
        // &M stands for the member name, so BRAVO's target is out/BRAVO.x. The folder has to exist
        // beforehand.
        const std::string pattern = dir.file("out/&M.x");
        ExtractRequest r = requestFor(kind, pattern);
        const std::vector<Event> events = driveExtract(*file, r);

        // The four events are ALPHA's announcement, its memberWritten, BRAVO's announcement and
        // the finishing one. CHARLIE, though sound, is not announced any more.
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[2].status, targetNew);
        EXPECT_EQ(events[2].fileName, dir.file("out/BRAVO.x"));
        EXPECT_EQ(events[3].status, finished);
        EXPECT_EQ(events[3].returnCode, RC_DAMAGED);
        EXPECT_EQ(events[3].message, "Invalid member data record length");
        // The finishing event names the transmitted file, where the damage is, and not the output
        // being written.
        EXPECT_EQ(events[3].fileName, file->path());
        EXPECT_EQ(writtenFiles(events), std::vector<std::string>{dir.file("out/ALPHA.x")});
        EXPECT_EQ(r.filesCreated, 1u);
        EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"in.xmi", "out", "out/ALPHA.x"}));
    }
}

// A file that cannot be opened reads as empty, so compare with text that is not empty, or a
// missing file passes for an empty one.
std::string contentOf(const std::string& path) {
    const Bytes bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(ExtractLeftovers, FailedReplaceKeepsTheOldFile) {
    for (const ExtractKind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        auto file = openPds(dir, libraryWithDamagedMiddleMember());
        makeFolder(dir, "out");
        // The old file turns BRAVO's announcement into targetExists, which driveExtract answers
        // with proceed, so the replacement really starts before it fails.
        writeText(dir.file("out/BRAVO"), "an older copy\n");
        const std::string pattern = dir.file("out/&M");
        ExtractRequest r = requestFor(kind, pattern);
        const std::vector<Event> events = driveExtract(*file, r);

        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[2].status, targetExists);
        EXPECT_EQ(events[3].message, "Invalid member data record length");
        // A replacement counts when the new file is in place, not when it is begun.
        EXPECT_EQ(r.filesReplaced, 0u);
        // No temporary file stays beside the old one.
        EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"in.xmi", "out", "out/ALPHA", "out/BRAVO"}));
        EXPECT_EQ(contentOf(dir.file("out/BRAVO")), "an older copy\n");
    }
}

// A symbolic link under a member's name, pointing outside the output folder, is
// replaced by the member's file; the file it points to is not touched. A replaced
// regular file keeps its permissions, a new one gets those of the umask.
TEST(ExtractLeftovers, ReplacingNeverWritesThroughALink) {
    // The mask belongs to the whole process. It is fixed here so that a new file's mode is known,
    // 0666 without 022 = 0644, and put back at the end for the tests that follow.
    const mode_t mask = umask(022);
    for (const ExtractKind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        PdsSpec pds = pdsSpec("USER1.SOURCE", RECFM_F | RECFM_B, 80, 800);
        // One member for each kind of target: ALPHA meets a regular file, BRAVO a link to an
        // existing file and CHARLIE a link to nothing.
        pds.members = {textMember("ALPHA", {"A1"}), textMember("BRAVO", {"B1"}), textMember("CHARLIE", {"C1"})};
        auto file = openPds(dir, pds);
        makeFolder(dir, "out");
        writeText(dir.file("victim"), "not to be written\n");
        ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("out/BRAVO").c_str()), 0);
        // Writing through this link would create "nowhere", which the tree comparison below would
        // show.
        ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("out/CHARLIE").c_str()), 0);
        writeText(dir.file("out/ALPHA"), "old\n");
        // 0640 differs from the 0644 of a new file, so a mode that was not carried over is
        // noticed.
        ASSERT_EQ(chmod(dir.file("out/ALPHA").c_str(), 0640), 0);
        const std::string pattern = dir.file("out/&M");
        ExtractRequest r = requestFor(kind, pattern);
        const std::vector<Event> events = driveExtract(*file, r);

        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().returnCode, RC_OK) << events.back().message;
        // The sum is checked, which leaves open whether a replaced link counts as replaced or as
        // created.
        EXPECT_EQ(r.filesReplaced + r.filesCreated, 3u);
        EXPECT_EQ(contentOf(dir.file("victim")), "not to be written\n");
        EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"in.xmi", "out", "out/ALPHA", "out/BRAVO", "out/CHARLIE",
                                                               "victim"}));
        const struct { const char* name; mode_t mode; } modes[] = {
            {"out/ALPHA", 0640}, {"out/BRAVO", 0644}, {"out/CHARLIE", 0644}};
        for (const auto& m : modes) {
            struct stat st;
            // lstat looks at the entry itself. With stat, a link left in place would pass for the
            // regular file it points to.
            ASSERT_EQ(lstat(dir.file(m.name).c_str(), &st), 0) << m.name;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << m.name;
            EXPECT_EQ(st.st_mode & 07777, m.mode) << m.name;
            EXPECT_NE(contentOf(dir.file(m.name)), "old\n") << m.name;
        }
    }
    umask(mask);
}

// What truncating the target would have refused is still refused, before anything is
// written: the old file or folder stays.
TEST(ExtractLeftovers, TargetsThatCannotBeReplaced) {
    TempDir dir;
    makeFolder(dir, "out");
    // A folder stands where the first member's file should go.
    makeFolder(dir, "out/ALPHA");
    const std::string pattern = dir.file("out/&M");
    {
        auto file = openPds(dir, libraryWithDamagedMiddleMember());
        ExtractRequest r = requestFor(KINDS[0], pattern);
        const std::vector<Event> events = driveExtract(*file, r);
        // ALPHA's announcement and the finishing event: the refusal stops the extract at once, and
        // the members after ALPHA are not tried.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].returnCode, RC_REFUSED);
        EXPECT_EQ(events[1].message, std::strerror(EISDIR));
        EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"in.xmi", "out", "out/ALPHA"}));
    }
    // Permissions do not hold root back, so the rest would not be refused. The folder case above
    // has already been checked by then.
    if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    // rmdir takes an empty folder only, so this also shows that nothing was put into it.
    ASSERT_EQ(rmdir(dir.file("out/ALPHA").c_str()), 0);
    writeText(dir.file("out/ALPHA"), "read only\n");
    // The folder itself stays writable, so renaming a new file over this one would succeed. The
    // refusal has to come from looking at the old file's own permissions.
    ASSERT_EQ(chmod(dir.file("out/ALPHA").c_str(), 0444), 0);
    auto file = openPds(dir, libraryWithDamagedMiddleMember());
    ExtractRequest r = requestFor(KINDS[0], pattern);
    const std::vector<Event> events = driveExtract(*file, r);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].returnCode, RC_REFUSED);
    EXPECT_EQ(events[1].message, std::strerror(EACCES));
    EXPECT_EQ(contentOf(dir.file("out/ALPHA")), "read only\n");
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"in.xmi", "out", "out/ALPHA"}));
}

// A record longer than the output record length stops the extract with severity 8.
struct TruncationCase {
    const char* name;
    ExtractKind kind;
};

// The 60-character record of the tests exceeds both limits, 40 and 44, while the records before
// it, 15 characters at most, stay well below them.
const TruncationCase TRUNCATIONS[] = {
    {"text", {"text", EXTRACT_TEXT, 0, 0, 40}},
    {"convert f", {"convert f", EXTRACT_CONVERT, FORMAT_F, 0, 40}},
    {"convert 2e", {"convert 2e", EXTRACT_CONVERT, FORMAT_2E, 0, 40}},
    {"convert 4", {"convert 4", EXTRACT_CONVERT, FORMAT_4, 0, 44}},
    {"convert vb", {"convert vb", EXTRACT_CONVERT, FORMAT_V, OPT_BLOCKED, 44}},
};

// LONG fails at its second record, after one that fits, so its file has already been started when
// it has to go.
TEST(ExtractLeftovers, TruncatedRecordInAMemberRemovesItsFile) {
    for (const TruncationCase& c : TRUNCATIONS) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A record length of 104 leaves 100 bytes of data after the 4-byte descriptor word, so the
        // 60-byte record is valid input and just the output limit is exceeded.
        PdsSpec pds = pdsSpec("USER1.NOTES", RECFM_V | RECFM_B, 104, 800);
        pds.members = {textMember("SHORT", {"FITS", "ALSO FITS"}),
                       textMember("LONG", {"FIRST LINE FITS", std::string(60, 'L'), "NEVER WRITTEN"}),
                       textMember("LAST", {"NOT REACHED"})};
        auto file = openPds(dir, pds);
        makeFolder(dir, "out");
        // &m gives the member name in lower case, hence out/long and out/short below.
        const std::string pattern = dir.file("out/&m");
        ExtractRequest r = requestFor(c.kind, pattern);
        const std::vector<Event> events = driveExtract(*file, r);

        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[2].fileName, dir.file("out/long"));
        EXPECT_EQ(events[3].status, finished);
        EXPECT_EQ(events[3].returnCode, RC_TRUNCATED);
        EXPECT_EQ(events[3].message, "Record would be truncated");
        EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"in.xmi", "out", "out/short"}));
    }
}

TEST(ExtractLeftovers, TruncatedRecordInASequentialDataSetRemovesItsFile) {
    for (const TruncationCase& c : TRUNCATIONS) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = openSpec(dir, oneDataSet(rawSequential(RECFM_V | RECFM_B, 104, 800,
                                                            {ebcdic("SHORT"), ebcdic(std::string(60, 'L')),
                                                             ebcdic("AFTER")})));
        const std::string output = dir.file("seq.out");
        ExtractRequest r = requestFor(c.kind, output);
        const std::vector<Event> events = driveExtract(*file, r);

        // The announcement and the finishing event; no memberWritten comes between them.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].status, targetNew);
        EXPECT_EQ(events[1].returnCode, RC_TRUNCATED);
        EXPECT_EQ(events[1].message, "Record would be truncated");
        // Neither left behind nor counted.
        EXPECT_EQ(r.filesCreated, 0u);
        EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"in.xmi"});
    }
}

// A sequential data set whose data breaks off: the third data record's segment has a
// length byte of 1.
Bytes sequentialWithBadSegment() {
    XmitSpec spec = oneDataSet(rawSequential(RECFM_F | RECFM_B, 80, 800,
                                             {ebcdicPadded("ONE", 80), ebcdicPadded("TWO", 80),
                                              ebcdicPadded("THREE", 80), ebcdicPadded("FOUR", 80)}));
    // Control records and data records come in file order, so the data record to be damaged has to
    // be searched for.
    const std::vector<LogicalRecord> records = logicalRecords(spec);
    std::size_t third = 0;
    // Counts data records and stops with third as the index of the third one. With five control
    // records in front that is index 7.
    for (std::size_t seen = 0; third < records.size(); ++third)
        if (!records[third].control && ++seen == 3) break;
    SegmentOptions unpadded;
    // Padding to a full card would round the size up, and the offset would no longer be where the
    // third data record starts.
    unpadded.padToCard = false;
    // The size of everything before the record is the position of its first segment, whose first
    // byte is the length.
    const std::size_t offset =
        segmentRecords(std::vector<LogicalRecord>(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(third)),
                       unpadded).size();
    Bytes bytes = segmentRecords(records);
    // The length counts the length byte and the flag byte as well, so 2 is the least possible and
    // 1 cannot be a segment. at() throws should the offset lie outside the file.
    bytes.at(offset) = 0x01;
    return bytes;
}

// The file is not counted either, as created or as replaced: it is not complete and in place.
TEST(ExtractLeftovers, SequentialDataSetThatBreaksOffRemovesItsFile) {
    for (const ExtractKind& kind : KINDS) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (existing ? " replacing" : " new"));
            TempDir dir;
            auto file = openBytes(dir, sequentialWithBadSegment());
            const std::string output = dir.file("seq.out");
            // Without this file the target is new. Both ways must end with the folder as it was
            // before the extract.
            if (existing) writeText(output, "older\n");
            ExtractRequest r = requestFor(kind, output);
            const std::vector<Event> events = driveExtract(*file, r);

            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0].status, existing ? targetExists : targetNew);
            EXPECT_EQ(events[1].returnCode, RC_DAMAGED);
            // rfind with position 0 tests whether the message starts with this text; the offset
            // that follows is left open.
            EXPECT_EQ(events[1].message.rfind("Invalid segment length at offset ", 0), 0u) << events[1].message;
            EXPECT_EQ(events[1].fileName, file->path());
            EXPECT_EQ(r.filesCreated, 0u);
            EXPECT_EQ(r.filesReplaced, 0u);
            EXPECT_EQ(tree(dir.path()), existing ? (std::vector<std::string>{"in.xmi", "seq.out"})
                                                 : std::vector<std::string>{"in.xmi"});
        }
    }
}

// A transmitted file cut short in the data of its sequential data set, as a user runs it:
// "Unexpected end of file", no file left, and the totals count none.
TEST(ExtractLeftovers, CutSequentialFileCountsNoFile) {
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) lines.push_back("LINE " + std::to_string(i));
    XmitSpec spec;
    spec.dataSets = {sequentialDataSet("USER1.SEQ", RECFM_F | RECFM_B, 80, 800, lines)};
    Bytes bytes = buildXmit(spec);
    // Half the file, rounded down to whole 80-byte cards: 4080 bytes would become 2040, then 25
    // cards, or 2000 bytes. The cut thus falls between cards.
    bytes.resize(bytes.size() / 2 / 80 * 80);
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing" : "new");
        TempDir dir;
        const std::string input = dir.file("cut.xmi");
        ASSERT_TRUE(writeFile(input, bytes));
        const std::string output = dir.file("seq.txt");
        if (existing) writeText(output, "older\n");
        // This runs the program itself, so the exit status, the message and the printed totals are
        // checked instead of events.
        const RunResult r = runOpl({"-e", "-type", "dump", "-lrecl", "120", "-unix", "-replace", "-out", output, input});
        EXPECT_EQ(r.status, 16);
        EXPECT_TRUE(r.err.ends_with(input + ": Unexpected end of file\n")) << r.err;
        EXPECT_EQ(r.out, "Files created:  0\nFiles replaced: 0\nFiles skipped:  0\n");
        // The path exists afterwards exactly when it did before.
        EXPECT_EQ(fileExists(output), existing);
    }
}

// Files may not grow beyond `bytes` while it lives; a write past that fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write return with
        // EFBIG, so this must be done before the limit is set.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Lowering the soft limit alone lets the destructor raise it again without privileges.
        limit.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        // The limit goes first: as long as it holds, the signal has to stay ignored.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the limit and the handler a second time, possibly while another object
    // still relies on them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

// ALPHA is small; BRAVO's output is far larger than a file may grow.
PdsSpec libraryWithLargeMember() {
    PdsSpec pds = pdsSpec("USER1.WIDE", RECFM_F | RECFM_B, 1000, 10000);
    std::vector<std::string> many;
    // 906 or 907 characters a record make about 90,000 bytes for the member, against the limit of
    // 16384 used below.
    for (int i = 0; i < 100; ++i) many.push_back("LINE " + std::to_string(i) + std::string(900, 'X'));
    pds.members = {textMember("ALPHA", {"SMALL"}), textMember("BRAVO", many), textMember("CHARLIE", {"NOT REACHED"})};
    return pds;
}

TEST(ExtractLeftovers, OutputThatCannotBeWrittenIsRemoved) {
    for (const ExtractKind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        auto file = openPds(dir, libraryWithLargeMember());
        makeFolder(dir, "out");
        const std::string pattern = dir.file("out/&M");
        ExtractRequest r = requestFor(kind, pattern);
        std::vector<Event> events;
        {
            // The limit holds for whatever the process writes to files, so it covers the extract
            // alone and ends before the checks, whose messages may go to a file.
            FileSizeLimit limit(16384);
            ASSERT_TRUE(limit.active());
            events = driveExtract(*file, r);
        }
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[2].fileName, dir.file("out/BRAVO"));
        EXPECT_EQ(events[3].status, finished);
        EXPECT_EQ(events[3].returnCode, RC_REFUSED);
        EXPECT_EQ(events[3].message, std::strerror(EFBIG));
        // ALPHA was complete before the failure and stays, both on disk and in the count.
        EXPECT_EQ(r.filesCreated, 1u);
        EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"in.xmi", "out", "out/ALPHA"}));
    }
}

// A failure while writing, or only at close (the few records still buffered), removes
// the file being written; an old file under the name stays as it was.
TEST(ExtractLeftovers, SequentialOutputThatCannotBeWrittenIsRemoved) {
    // Three records are few enough to stay buffered until the file is closed; a hundred of them,
    // 100,000 bytes, fail while still being written.
    for (const int count : {3, 100}) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (existing ? " replacing" : " new"));
            TempDir dir;
            std::vector<Bytes> records;
            for (int i = 0; i < count; ++i) records.push_back(Bytes(1000, 0xE7));
            auto file = openSpec(dir, oneDataSet(rawSequential(RECFM_F | RECFM_B, 1000, 10000, records)));
            const std::string output = dir.file("seq.out");
            if (existing) writeText(output, "older\n");
            ExtractRequest r = requestFor(KINDS[0], output);
            std::vector<Event> events;
            {
                // The three records need about 3000 bytes, so their limit must be much lower for
                // the last write to fail: 100 instead of 16384.
                FileSizeLimit limit(count == 3 ? 100 : 16384);
                ASSERT_TRUE(limit.active());
                events = driveExtract(*file, r);
            }
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[1].returnCode, RC_REFUSED);
            EXPECT_EQ(events[1].message, std::strerror(EFBIG));
            EXPECT_EQ(r.filesCreated + r.filesReplaced, 0u);
            EXPECT_EQ(tree(dir.path()), existing ? (std::vector<std::string>{"in.xmi", "seq.out"})
                                                 : std::vector<std::string>{"in.xmi"});
            if (existing) {
                EXPECT_EQ(contentOf(output), "older\n");
            }
        }
    }
}

// Names that would put a file outside the pattern's folder, or name a folder, are
// refused one by one; the others land in the folder, whatever the pattern looks like.
TEST(ExtractLeftovers, NoMemberNameReachesOutsideTheOutputFolder) {
    // The plain name, a lower-case name with a suffix, and a folder given by &D, which here stands
    // for the folder of the transmitted file.
    const char* const patterns[] = {"out/&M", "out/&m.txt", "&D/out/&M.a.b"};
    for (const ExtractKind& kind : KINDS) {
        for (const char* form : patterns) {
            SCOPED_TRACE(std::string(kind.name) + " " + form);
            TempDir dir;
            PdsSpec pds = pdsSpec();
            // The first five are refused: they contain a slash or are "." or "..". "..X" merely
            // begins with dots and is an ordinary file name.
            pds.members = {textMember("../UP", {"ESCAPE"}), textMember("..", {"PARENT"}),
                           textMember(".", {"HERE"}), textMember("A/B", {"DEEPER"}),
                           textMember("/ROOT", {"ABSOLUTE"}), textMember("..X", {"DOTS"}),
                           textMember("GOOD", {"G"})};
            auto file = openPds(dir, pds);
            makeFolder(dir, "out");
            // A form that begins with &D already leads to the test's folder and is taken as it
            // stands; the others get that folder in front.
            const std::string pattern = form[0] == '&' ? form : dir.file(form);
            ExtractRequest r = requestFor(kind, pattern);
            const std::vector<Event> events = driveExtract(*file, r);

            std::size_t refused = 0;
            for (const Event& e : events) {
                if (e.status != memberMessage) continue;
                ++refused;
                EXPECT_EQ(e.message, "Member name is not usable as a file name") << e.memberName;
            }
            // Five with each pattern: with "&m.txt" the name ".." would become "...txt", an
            // ordinary file name, and is refused all the same, as the member name itself is
            // judged.
            EXPECT_EQ(refused, 5u);
            // Refused names are skipped and counted, and they do not make the extract fail.
            EXPECT_EQ(events.back().returnCode, RC_OK) << events.back().message;
            EXPECT_EQ(r.filesSkipped, 5u);
            EXPECT_EQ(r.filesCreated, 2u);
            // Comparing pointers is enough here, as form is a copy of an element of patterns.
            const std::string suffix = form == patterns[1] ? ".txt" : form == patterns[2] ? ".a.b" : "";
            const bool lower = form == patterns[1];
            const std::vector<std::string> expected = {"in.xmi", "out", "out/" + std::string(lower ? "..x" : "..X") + suffix,
                                                       "out/" + std::string(lower ? "good" : "GOOD") + suffix};
            EXPECT_EQ(tree(dir.path()), expected);
        }
    }
}

}  // namespace
}  // namespace opl
