// Extracts whose member files a writer pool writes ahead of the lines: everything a user
// sees must be what one thread gives (OPL_THREADS=1): standard output and error, the exit
// status, and which files exist afterwards with what content, also after a failure in the
// middle of the members, when files exist, when questions are answered, under the I/O trace.
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <system_error>

#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// The lines of a member: `count` records, each naming the member and its number.
PdsMember sizedMember(const std::string& name, std::size_t count) {
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) lines.push_back(name + " LINE " + std::to_string(i + 1));
    return textMember(name, lines);
}

// Members of very different sizes: one line, a few, thousands, one larger than what a
// member may hold in memory when dumped (it is then written by the decoding thread).
PdsSpec mixedLibrary(std::size_t members) {
    PdsSpec pds = pdsSpec("USER1.MIXED", RECFM_F | RECFM_B, 80, 27920);
    const std::size_t sizes[] = {1, 3, 2000, 7, 0, 150, 1, 40};
    for (std::size_t i = 0; i < members; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "M%03zu", i);
        std::size_t count = sizes[i % (sizeof sizes / sizeof sizes[0])];
        if (i == 9) count = 14000;  // about 1.1 MiB of records, 5 MiB as a dump
        pds.members.push_back(sizedMember(name, count == 0 ? 1 : count));
    }
    return pds;
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::map<std::string, std::string> files;  // every entry under the output folder
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Runs one extract in a fresh folder: `prepare` sets up the output folder first.
Outcome runWith(const char* threads, const Bytes& input, const std::vector<std::string>& options,
                const std::function<void(const std::string&)>& prepare, const std::string& answers = "") {
    TempDir dir;
    const std::string in = dir.file("lib.xmi");
    EXPECT_TRUE(writeFile(in, input));
    const std::string outDir = dir.file("out");
    EXPECT_EQ(::mkdir(outDir.c_str(), 0755), 0);
    if (prepare) prepare(outDir);
    std::vector<std::string> args = {"-e", "-all"};
    args.insert(args.end(), options.begin(), options.end());
    for (std::string& a : args) a = replaceAll(a, "OUT", outDir);
    args.push_back(in);
    RunSettings settings;
    settings.env = {{"OPL_THREADS", threads}};
    settings.input = answers;
    const RunResult r = runOpl(args, settings);
    Outcome o;
    o.status = r.status;
    o.out = replaceAll(r.out, dir.path(), "DIR");
    // The temporary file of a replacement has a random name.
    o.err = std::regex_replace(replaceAll(r.err, dir.path(), "DIR"), std::regex("\\.[0-9a-f]{12}\\.tmp"), ".tmp");
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(outDir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = fs::relative(it->path(), outDir, ec).string();
        o.files[name] = it->is_regular_file() ? readFileText(it->path().string()) : "<folder>";
    }
    return o;
}

// The same run with one thread and with a pool of four: returns the pool's outcome after
// comparing everything.
Outcome sameWithAndWithoutPool(const Bytes& input, const std::vector<std::string>& options,
                               const std::function<void(const std::string&)>& prepare = {},
                               const std::string& answers = "") {
    const Outcome single = runWith("1", input, options, prepare, answers);
    const Outcome pool = runWith("4", input, options, prepare, answers);
    EXPECT_EQ(pool.status, single.status);
    EXPECT_EQ(pool.out, single.out);
    EXPECT_EQ(pool.err, single.err);
    EXPECT_EQ(pool.files.size(), single.files.size());
    for (const auto& [name, content] : single.files) {
        const auto it = pool.files.find(name);
        if (it == pool.files.end()) {
            ADD_FAILURE() << name << " missing with the pool";
        } else if (it->second != content) {
            ADD_FAILURE() << name << " differs with the pool";
        }
    }
    for (const auto& [name, content] : pool.files)
        if (single.files.count(name) == 0) ADD_FAILURE() << name << " left only by the pool";
    return pool;
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const std::vector<std::vector<std::string>> TYPES = {
    {"-type", "text", "-lrecl", "0", "-strip", "-tabs", "8", "-unix", "-out", "OUT/&m.txt"},
    {"-type", "dump", "-lrecl", "0", "-unix", "-out", "OUT/&m.dmp"},
    {"-type", "convert", "-format", "f", "-lrecl", "80", "-char", "40", "-nostrip", "-noascii", "-notrunc",
     "-out", "OUT/&M"},
    {"-type", "convert", "-format", "vb", "-lrecl", "84", "-blksize", "27998", "-char", "40", "-nostrip",
     "-noascii", "-notrunc", "-out", "OUT/&M.vb"},
};

std::vector<std::string> with(std::vector<std::string> options, std::initializer_list<const char*> more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

TEST(WriterPoolExtract, LinesAndFilesInMemberOrderWhateverTheSizes) {
    const Bytes input = buildPdsXmit(mixedLibrary(90));
    for (const auto& type : TYPES) {
        SCOPED_TRACE(type[1] + " " + type[3]);
        const Outcome o = sameWithAndWithoutPool(input, with(type, {"-replace"}));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.files.size(), 90u);
        EXPECT_EQ(countOf(o.out, " created with "), 90u);
        EXPECT_NE(o.out.find("Files created:  90\n"), std::string::npos) << o.out;
    }
}

// A folder in the way of one member's file: the member fails where one thread fails, and
// no member after it keeps a file: new ones are removed, replaced ones keep their old content.
TEST(WriterPoolExtract, FailedMemberFileEndsTheExtractAsOneThreadDoes) {
    const Bytes input = buildPdsXmit(mixedLibrary(120));
    const auto prepare = [](const std::string& out) {
        ASSERT_EQ(::mkdir((out + "/m040.txt").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((out + "/m040.dmp").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((out + "/M040").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((out + "/M040.vb").c_str(), 0755), 0);
        for (const char* old : {"/m010.txt", "/m090.txt", "/m010.dmp", "/m090.dmp", "/M010", "/M090", "/M010.vb",
                                "/M090.vb"})
            ASSERT_TRUE(writeFile(out + old, Bytes{'o', 'l', 'd'}));
    };
    for (const auto& type : TYPES) {
        SCOPED_TRACE(type[1] + " " + type[3]);
        const Outcome o = sameWithAndWithoutPool(input, with(type, {"-replace"}), prepare);
        EXPECT_EQ(o.status, 12);
        EXPECT_NE(o.err.find("040"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("Is a directory"), std::string::npos) << o.err;
        // 40 files before it (one replaced), the four folders and the old files of the other types.
        EXPECT_EQ(o.files.size(), 51u);
        const std::string pattern = type.back().substr(4);  // after "OUT/"
        const bool upper = pattern[1] == 'M';
        const std::string suffix = pattern.substr(2);
        EXPECT_EQ(o.files.at((upper ? "M090" : "m090") + suffix), "old");
        EXPECT_NE(o.files.at((upper ? "M010" : "m010") + suffix), "old");
        EXPECT_EQ(o.files.count((upper ? "M041" : "m041") + suffix), 0u);
    }
}

// Member data that ends in the middle of a member: the extract stops there, the member's
// file is not left, nothing after it is written.
TEST(WriterPoolExtract, DamagedMemberDataEndsTheExtractAsOneThreadDoes) {
    Bytes input = buildPdsXmit(mixedLibrary(60));
    // Cut the file at three quarters, after the large member 9 (the file ends there).
    input.resize(input.size() * 3 / 4 / 80 * 80);
    for (const auto& type : TYPES) {
        SCOPED_TRACE(type[1] + " " + type[3]);
        const Outcome o = sameWithAndWithoutPool(input, with(type, {"-replace"}));
        EXPECT_EQ(o.status, 16) << o.err;
        EXPECT_LT(o.files.size(), 60u);
        EXPECT_GT(o.files.size(), 10u);
    }
}

// A record that would be truncated ends the extract at its member as on one thread: no
// file named, status 8.
TEST(WriterPoolExtract, RecordTooLongInTheMiddleAsWithOneThread) {
    PdsSpec pds = mixedLibrary(80);
    pds.members[40] = textMember("M040", {"SHORT", "A LINE OF THIRTY-ONE CHARACTERS", "SHORT"});
    const Bytes input = buildPdsXmit(pds);
    const auto prepare = [](const std::string& out) {
        ASSERT_TRUE(writeFile(out + "/m060.txt", Bytes{'o', 'l', 'd'}));
    };
    const Outcome o = sameWithAndWithoutPool(
        input, {"-type", "convert", "-format", "f", "-lrecl", "20", "-char", "40", "-strip", "-noascii", "-notrunc",
                "-replace", "-out", "OUT/&m.txt"},
        prepare);
    EXPECT_EQ(o.status, 8);
    EXPECT_NE(o.err.find("\nRecord would be truncated\n"), std::string::npos) << o.err;
    EXPECT_EQ(o.files.size(), 41u);
    EXPECT_EQ(o.files.at("m060.txt"), "old");
    EXPECT_EQ(o.files.count("m040.txt"), 0u);
}

// Extracts the text of `pds` with one thread and with the pool: the events must be the same.
void textLineTooLongAsByOneThread(const PdsSpec& pds, std::uint32_t recordsBefore) {
    std::vector<std::vector<Event>> runs;
    std::vector<std::vector<std::string>> folders;
    for (const char* threads : {"1", "4"}) {
        ASSERT_EQ(::setenv("OPL_THREADS", threads, 1), 0);
        TempDir dir;
        auto file = openPds(dir, pds);
        const std::string outDir = dir.file("out");
        ASSERT_EQ(::mkdir(outDir.c_str(), 0755), 0);
        const std::string pattern = outDir + "/&m.txt";
        ExtractRequest r;
        r.extractType = EXTRACT_TEXT;
        r.dataSetNumber = 1;
        r.recordLength = 20;
        r.options = OPT_STRIP;
        r.lineEnd = LINE_END_UNIX;
        r.outputPath = pattern.c_str();
        std::vector<Event> events = driveExtract(*file, r);
        for (Event& e : events) e.fileName = replaceAll(e.fileName, dir.path(), "DIR");
        runs.push_back(events);
        folders.push_back(listDirectory(outDir));
    }
    ::unsetenv("OPL_THREADS");
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[1][i].status, runs[0][i].status);
        EXPECT_EQ(runs[1][i].fileName, runs[0][i].fileName);
        EXPECT_EQ(runs[1][i].memberName, runs[0][i].memberName);
        EXPECT_EQ(runs[1][i].message, runs[0][i].message);
        EXPECT_EQ(runs[1][i].returnCode, runs[0][i].returnCode);
        EXPECT_EQ(runs[1][i].recordCount, runs[0][i].recordCount);
    }
    EXPECT_EQ(runs[0].back().message, "Record would be truncated");
    EXPECT_EQ(runs[0].back().recordCount, recordsBefore);
    EXPECT_EQ(runs[0].back().fileName, "(null)");
    EXPECT_EQ(folders[1], folders[0]);
    EXPECT_EQ(folders[0].size(), 40u);
}

// The same, found where the text lines are made (by the pool's threads), or, in a member
// too large to be held in memory, by the decoding thread after the member's first
// megabytes went to its file: the engine's events are those of one thread, records
// counted up to the line too long.
TEST(WriterPoolExtract, TextLineTooLongFoundByThePoolAsByOneThread) {
    PdsSpec small = mixedLibrary(80);
    small.members[40] = textMember("M040", {"SHORT", "A LINE OF THIRTY-ONE CHARACTERS", "SHORT"});
    PdsSpec large = mixedLibrary(80);
    std::vector<std::string> lines(70000, "SHORT");
    lines[65432] = "A LINE OF THIRTY-ONE CHARACTERS";
    large.members[40] = textMember("M040", lines);
    for (const PdsSpec* pds : {&small, &large}) {
        SCOPED_TRACE(pds == &small ? "small member" : "large member");
        textLineTooLongAsByOneThread(*pds, pds == &small ? 1u : 65432u);
    }
}

TEST(WriterPoolExtract, ExistingFilesSkippedReplacedOrAskedFor) {
    const Bytes input = buildPdsXmit(mixedLibrary(70));
    const auto prepare = [](const std::string& out) {
        for (int i = 0; i < 70; i += 3) {
            char name[32];
            std::snprintf(name, sizeof name, "/m%03d.txt", i);
            ASSERT_TRUE(writeFile(out + name, Bytes{'o', 'l', 'd'}));
        }
    };
    const auto& text = TYPES[0];
    {
        const Outcome o = sameWithAndWithoutPool(input, with(text, {"-noreplace"}), prepare);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(countOf(o.out, "exists, skipped"), 24u);
        EXPECT_EQ(o.files.at("m003.txt"), "old");
    }
    {
        const Outcome o = sameWithAndWithoutPool(input, with(text, {"-defaults"}), prepare);
        EXPECT_EQ(countOf(o.out, "exists, skipped"), 24u);
    }
    {
        const Outcome o = sameWithAndWithoutPool(input, with(text, {"-replace"}), prepare);
        EXPECT_EQ(countOf(o.out, " replaced with "), 24u);
        EXPECT_NE(o.files.at("m003.txt"), "old");
    }
    // Asked: replace the first, skip the second, then replace all; then, another time, quit.
    {
        const Outcome o = sameWithAndWithoutPool(input, text, prepare, "r\ns\nR\n");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(countOf(o.out, "Answer r[eplace]"), 3u);
        EXPECT_NE(o.files.at("m000.txt"), "old");
        EXPECT_EQ(o.files.at("m003.txt"), "old");
        EXPECT_NE(o.files.at("m006.txt"), "old");
        EXPECT_NE(o.files.at("m069.txt"), "old");
    }
    {
        const Outcome o = sameWithAndWithoutPool(input, text, prepare, "s\nQ\n");
        EXPECT_NE(o.out.find("Extract stopped ..."), std::string::npos);
        EXPECT_EQ(o.files.count("m004.txt"), 0u);
    }
}

// Replacing old files of other sizes, each old file serving a later member's file: every
// file is what a run into an empty folder makes, with one thread or with the pool, and no
// temporary file is left.
TEST(WriterPoolExtract, ReplacedFilesAreThoseOfAFreshRun) {
    const Bytes input = buildPdsXmit(mixedLibrary(100));
    const auto oldFiles = [](const std::string& out) {
        for (int i = 0; i < 100; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/m%03d.txt", i);
            // Larger and smaller than the new files, so that each reused one must be cut or grown.
            ASSERT_TRUE(writeFile(out + name, Bytes(i % 2 == 0 ? 50000 : 5, 'o')));
        }
    };
    const auto& text = TYPES[0];
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        const Outcome fresh = runWith(threads, input, with(text, {"-replace"}), {});
        const Outcome replaced = runWith(threads, input, with(text, {"-replace"}), oldFiles);
        EXPECT_EQ(replaced.status, 0) << replaced.err;
        EXPECT_EQ(countOf(replaced.out, " replaced with "), 100u);
        EXPECT_EQ(replaced.files, fresh.files);
    }
}

// Distinct members whose files get one path: names cut at their first byte at or below
// X'40' (NUL, HT, NL, LF, ESC, DEL after "A") all give a.txt, and &m lowers "DUP", "dup"
// and "Dup" alike. The first member's file stays, with one thread or with the pool; each
// later member is skipped with a message naming both members, and the run ends with 4. A
// file that existed before and was kept (-noreplace) is no such fault.
TEST(WriterPoolExtract, MembersSharingAFileNameKeepTheFirstOne) {
    const std::string cutNames[] = {std::string("A\0", 2), "A\t", "A\n", "A\x85", "A\x1B", "A\x7F"};
    PdsSpec cut = mixedLibrary(60);
    for (std::size_t i = 0; i < 6; ++i) cut.members[20 + i] = textMember(cutNames[i], std::vector<std::string>(i + 1, "CUT"));
    PdsSpec folded = mixedLibrary(60);
    folded.members[20] = sizedMember("DUP", 3);
    folded.members[21] = sizedMember("dup", 5);
    folded.members[45] = sizedMember("Dup", 7);
    const std::string takenA = "\" skipped: its file DIR/out/a.txt was already written for member \"A\\x00\" in this run\n";
    const std::string takenDup = "\" skipped: its file DIR/out/dup.txt was already written for member \"DUP\" in this run\n";
    const std::string allCut = "Member \"A\\x05" + takenA + "Member \"A\\x15" + takenA + "Member \"A\\x25" + takenA +
                               "Member \"A\\x27" + takenA + "Member \"A\\x07" + takenA;
    const auto oldA = [](const std::string& out) { ASSERT_TRUE(writeFile(out + "/a.txt", Bytes{'o', 'l', 'd'})); };
    struct Case {
        const char* name;
        const PdsSpec* pds;
        const char* answer;
        std::function<void(const std::string&)> prepare;
        int status;
        std::string messages;  // the member lines about taken files, in order
        std::size_t skipped;   // "exists, skipped" lines
        const char* file;
        std::string content;   // the kept file's, or its number of lines
        std::size_t lines;
    };
    const Case cases[] = {
        {"CutNamesNoreplace", &cut, "-noreplace", {}, 4, allCut, 0, "a.txt", "", 1},
        {"CutNamesReplace", &cut, "-replace", {}, 4, allCut, 0, "a.txt", "", 1},
        {"CutNamesOverAnOldFile", &cut, "-replace", oldA, 4, allCut, 0, "a.txt", "", 1},
        {"CutNamesAllKeptByNoreplace", &cut, "-noreplace", oldA, 0, "", 6, "a.txt", "old", 0},
        {"FoldedNames", &folded, "-replace", {}, 4,
         "Member \"dup" + takenDup + "Member \"Dup" + takenDup, 0, "dup.txt", "", 3},
    };
    const auto& text = TYPES[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = sameWithAndWithoutPool(buildPdsXmit(*c.pds), with(text, {c.answer}), c.prepare);
        EXPECT_EQ(o.status, c.status) << o.err;
        std::string messages;
        for (std::size_t at = o.out.find("Member \""); at != std::string::npos; at = o.out.find("Member \"", at + 1))
            messages += o.out.substr(at, o.out.find('\n', at) + 1 - at);
        EXPECT_EQ(messages, c.messages) << o.out;
        const std::size_t taken = countOf(c.messages, "\n");
        EXPECT_EQ(countOf(o.out, "exists, skipped"), c.skipped) << o.out;
        EXPECT_NE(o.out.find("Files skipped:  " + std::to_string(taken + c.skipped) + "\n"), std::string::npos) << o.out;
        EXPECT_EQ(countOf(o.out, " replaced with "), c.prepare && c.skipped == 0 ? 1u : 0u) << o.out;
        const std::string& kept = o.files.at(c.file);
        if (c.lines == 0) {
            EXPECT_EQ(kept, c.content);
        } else {
            EXPECT_EQ(countOf(kept, "\n"), c.lines) << kept;
        }
    }
}

// The trace lines of the files written ahead come out in member order, before each line.
TEST(WriterPoolExtract, TraceOfTheFilesAsWithOneThread) {
    const Bytes input = buildPdsXmit(mixedLibrary(30));
    const auto prepare = [](const std::string& out) {
        ASSERT_TRUE(writeFile(out + "/m002.txt", Bytes{'o', 'l', 'd'}));
        ASSERT_EQ(::mkdir((out + "/m020.txt").c_str(), 0755), 0);
    };
    for (const char* level : {"1", "2"}) {
        SCOPED_TRACE(level);
        const Outcome o = sameWithAndWithoutPool(input, with(TYPES[0], {"-replace", "-iotrace", level}), prepare);
        EXPECT_EQ(o.status, 12);
        if (level[0] == '2') {
            EXPECT_GT(countOf(o.err, "closed."), 19u) << o.err;
            EXPECT_NE(o.err.find("m002.txt\" replaced."), std::string::npos) << o.err;
        }
    }
}

// Members written ahead of the caller are never more than the in-flight limit: the files
// on disk that have not been handed out as written.
TEST(WriterPoolExtract, FilesWrittenAheadStayWithinTheLimit) {
    TempDir dir;
    PdsSpec pds = pdsSpec("USER1.MANY", RECFM_F | RECFM_B, 80, 3120);
    for (int i = 0; i < 300; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "N%04d", i);
        pds.members.push_back(sizedMember(name, 2));
    }
    auto file = openPds(dir, pds);
    const std::string outDir = dir.file("out");
    ASSERT_EQ(::mkdir(outDir.c_str(), 0755), 0);
    const std::string pattern = outDir + "/&m";
    ExtractRequest r;
    r.extractType = EXTRACT_CONVERT;
    r.outputFormat = FORMAT_F;
    r.dataSetNumber = 1;
    r.outputPath = pattern.c_str();
    r.answerPolicy = ANSWER_NEW_PROCEED;
    std::size_t written = 0;
    std::size_t mostAhead = 0;
    ExtractStatus status = extractDataSet(proceed, file.get(), &r);
    while (status != finished) {
        if (status == memberWritten) ++written;
        const std::size_t onDisk = listDirectory(outDir).size();
        ASSERT_GE(onDisk, written);
        mostAhead = std::max(mostAhead, onDisk - written);
        status = extractDataSet(proceed, nullptr, &r);
    }
    EXPECT_EQ(r.message, nullptr);
    extractDataSet(stop, nullptr, &r);
    EXPECT_EQ(written, 300u);
    EXPECT_EQ(listDirectory(outDir).size(), 300u);
    EXPECT_LE(mostAhead, 64u + 1u);
}

// A stop in the middle leaves only the files handed out as written.
TEST(WriterPoolExtract, StopLeavesOnlyTheFilesHandedOut) {
    TempDir dir;
    auto file = openPds(dir, mixedLibrary(100));
    const std::string outDir = dir.file("out");
    ASSERT_EQ(::mkdir(outDir.c_str(), 0755), 0);
    const std::string pattern = outDir + "/&m";
    ExtractRequest r;
    r.extractType = EXTRACT_TEXT;
    r.dataSetNumber = 1;
    r.outputPath = pattern.c_str();
    r.answerPolicy = ANSWER_NEW_PROCEED;
    std::size_t written = 0;
    ExtractStatus status = extractDataSet(proceed, file.get(), &r);
    while (status != finished && written < 25) {
        if (status == memberWritten) ++written;
        status = extractDataSet(proceed, nullptr, &r);
    }
    ASSERT_EQ(status, targetNew);
    extractDataSet(stop, nullptr, &r);
    EXPECT_EQ(r.state, nullptr);
    EXPECT_EQ(r.filesCreated, 25u);
    EXPECT_EQ(listDirectory(outDir).size(), 25u);
}

}  // namespace
}  // namespace opl
