// Relink as a user runs it: opl finds the binder beside itself (or through PATH), runs
// it on each member and reports each outcome. The binder here is a small script that
// records what it was handed and ends with the code the test chose.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "load_module_builder.h"
#include "pds_builder.h"
#include "program_runner.h"

namespace opl {
namespace {

using namespace fixture;
namespace fs = std::filesystem;

// A library of two small modules, data order PROGB, PROGA.
Bytes twoModules() {
    PdsSpec lib = loadLibrarySpec();
    for (const char* name : {"PROGB", "PROGA"}) {
        LoadModuleSpec m;
        m.cesd = {sdEntry(name, 0, 0x10)};
        m.text = {{0, Bytes(16, 0x47)}};
        lib.members.push_back(loadModuleMember(name, loadModuleRecords(m), moduleStats(m)));
    }
    return buildPdsXmit(lib);
}

// <dir>/bin holds a copy of opl; a binder script goes where the test puts it.
struct Installation {
    TempDir dir;
    std::string bin = dir.file("bin");
    std::string opl = dir.file("bin/opl");
    std::string input = dir.file("lib.xmi");
    std::string out = dir.file("out");

    Installation() {
        fs::create_directories(bin);
        fs::create_directories(out);
        fs::copy_file(OPL_PROGRAM, opl);
        EXPECT_TRUE(writeFile(input, twoModules()));
    }

    // A binder at `path` that appends its arguments and parameter file to `<path>.log`
    // and ends with `ending`.
    void binder(const std::string& path, const std::string& ending = "exit 0", mode_t mode = 0755) const {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "#!/bin/sh\n"
                            << "{ echo \"$0 $*\"; cat \"${1#-@}\"; } >> '" << path << ".log'\n"
                            << ending << "\n";
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }

    RunResult relink(RunSettings settings, const std::vector<std::string>& extra = {"-nosysprint", "-bindparm",
                                                                                   "map"}) const {
        std::vector<std::string> args = {"-e", "-all", "-type", "relink"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"-out", out + "/&M.xmi", input});
        if (settings.program.empty()) settings.program = opl;
        return runOpl(args, settings);
    }
};

std::string searchPath(const std::string& first) { return first + ":/usr/bin:/bin"; }

TEST(RelinkRun, OutcomeOfEachMember) {
    struct Case {
        const char* ending;
        int status;
        const char* out;  // %1$s: the output folder
        const char* err;  // the last line on standard error; %2$s: the binder
    };
    const Case cases[] = {
        {"exit 0", 0,
         "%1$s/PROGB.xmi relinked, binder return code = 0\n%1$s/PROGA.xmi relinked, binder return code = 0\n"
         "Files created:  2\nFiles replaced: 0\nFiles skipped:  0\n", ""},
        {"exit 4", 0,
         "%1$s/PROGB.xmi relinked, binder return code = 4\n%1$s/PROGA.xmi relinked, binder return code = 4\n"
         "Files created:  2\nFiles replaced: 0\nFiles skipped:  0\n", ""},
        // A member whose relink failed is skipped, and the run says so by its status.
        {"exit 8", 4,
         "%1$s/PROGB.xmi member PROGB: relink failed, binder return code = 8\n"
         "%1$s/PROGA.xmi member PROGA: relink failed, binder return code = 8\n"
         "Files created:  0\nFiles replaced: 0\nFiles skipped:  2\n", ""},
        {"kill -TERM $$", 12, "Files created:  0\nFiles replaced: 0\nFiles skipped:  0\n",
         "%2$s: exit status 0000000F\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        Installation inst;
        inst.binder(inst.bin + "/obr", c.ending);
        const RunResult run = inst.relink({});
        EXPECT_EQ(run.status, c.status);
        // The places are filled in by text: printf aborts, under _FORTIFY_SOURCE, on a format
        // that takes %2$s without %1$s.
        const auto filled = [&](std::string text) {
            for (const auto& [place, value] : {std::pair<std::string, std::string>{"%1$s", inst.out},
                                               std::pair<std::string, std::string>{"%2$s", inst.bin + "/obr"}}) {
                for (std::size_t at = text.find(place); at != std::string::npos; at = text.find(place, at + value.size()))
                    text.replace(at, place.size(), value);
            }
            return text;
        };
        EXPECT_EQ(run.out, filled(c.out));
        const std::string err = filled(c.err);
        EXPECT_TRUE(run.err.ends_with(err)) << run.err;
    }
}

TEST(RelinkRun, BinderThatCannotBeStarted) {
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "NotExecutable" : "Missing");
        Installation inst;
        if (present) inst.binder(inst.bin + "/obr", "exit 0", 0644);
        const RunResult run = inst.relink({});
        EXPECT_EQ(run.status, 12);
        const std::string binder = inst.bin + "/obr";
        const int error = present ? EACCES : ENOENT;
        char word[16];
        std::snprintf(word, sizeof word, "%.8X", unsigned(error) << 8);
        EXPECT_TRUE(run.err.ends_with("execvp(" + binder + ") failed: " + std::strerror(error) + "\n" + binder +
                                      ": exit status " + word + "\n"))
            << run.err;
        EXPECT_EQ(run.out, "Files created:  0\nFiles replaced: 0\nFiles skipped:  0\n");
    }
}

// The parameter file of each member, and the listing emptied once when it is shared.
TEST(RelinkRun, ParameterFileAndListing) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string firstLine[2];  // %s: the output folder
    };
    const Case cases[] = {
        {"NoListing", {"-nosysprint", "-bindparm", "xref"}, {"", ""}},
        {"ListingPerMember", {"-sysprint", "&m.map", "-bindparm", "map"},
         {"-asa -sysprint %s/progb.map\n", "-asa -sysprint %s/proga.map\n"}},
        {"SharedListing", {"-sysprint", "all.map", "-bindparm", "nomap"},
         {"-asa -sysprint+ %s/all.map\n", "-asa -sysprint+ %s/all.map\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation inst;
        inst.binder(inst.bin + "/obr");
        std::vector<std::string> options = c.options;
        if (options[0] == "-sysprint") options[1] = inst.out + "/" + options[1];
        std::ofstream(inst.out + "/all.map") << "old listing\n";
        RunSettings settings;
        settings.env = {{"TMPDIR", inst.dir.path()}};
        const RunResult run = inst.relink(settings, options);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string parm = options.back() == "xref" ? "MAP,XREF" : options.back() == "map" ? "MAP" : "NOMAP";
        // The work files sit in the one private directory the run made in TMPDIR.
        std::string log = readFileText(inst.bin + "/obr.log");
        const std::string marker = inst.dir.path() + "/opl";
        const std::size_t at = log.find(marker);
        ASSERT_NE(at, std::string::npos) << log;
        const std::string work = log.substr(at, marker.size() + 6);
        std::string expected;
        for (const std::string& line : c.firstLine) {
            char first[512];
            std::snprintf(first, sizeof first, line.c_str(), inst.out.c_str());
            expected += inst.bin + "/obr -@" + work + "/parameters\n" + first + "-parm " + parm + " -syslmod " +
                        inst.out + "/&M.xmi\n" + work + "/deck\n";
        }
        EXPECT_EQ(log, expected);
        EXPECT_EQ(fileExists(inst.out + "/all.map"), c.name != std::string("SharedListing"));
        EXPECT_FALSE(fileExists(work));  // gone with the program
    }
}

// A listing path that is a symbolic link: the listing replaces the link, as any output
// does, and the file it pointed to stays as it was, whether the listing is shared (the
// link removed by opl, the listing made and appended to by the binder) or each member's
// own (put in place by the binder).
TEST(RelinkRun, ListingNeverWrittenThroughALink) {
    const std::string obr = (fs::path(OPL_PROGRAM).parent_path() / "obr").string();
    if (!fs::exists(obr)) GTEST_SKIP() << "obr is not built";
    struct Case {
        const char* name;
        const char* pattern;
        std::vector<std::string> listings;
    };
    const Case cases[] = {
        {"SharedListing", "list.map", {"list.map"}},
        {"ListingPerMember", "&m.map", {"progb.map", "proga.map"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation inst;
        fs::copy_file(obr, inst.bin + "/obr");
        const std::string precious = inst.dir.file("precious.txt");
        std::ofstream(precious) << "precious\n";
        for (const std::string& listing : c.listings) fs::create_symlink("../precious.txt", inst.out + "/" + listing);
        const RunResult run = inst.relink({}, {"-sysprint", inst.out + "/" + c.pattern, "-bindparm", "map"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFileText(precious), "precious\n");
        for (const std::string& listing : c.listings) {
            const std::string path = inst.out + "/" + listing;
            EXPECT_FALSE(fs::is_symlink(path)) << listing;
            EXPECT_NE(readFileText(path).find("OBR BINDER"), std::string::npos) << listing;
        }
    }
}

// The terminating signals with their default action while a test runs, whatever the
// test runner was given (a background job ignores SIGINT), so that the program run
// inherits that and catches them.
class DefaultSignals {
public:
    DefaultSignals() {
        for (std::size_t i = 0; i < 3; ++i) saved_[i] = std::signal(SIGNALS[i], SIG_DFL);
    }
    ~DefaultSignals() {
        for (std::size_t i = 0; i < 3; ++i) std::signal(SIGNALS[i], saved_[i]);
    }
    static constexpr int SIGNALS[3] = {SIGINT, SIGTERM, SIGHUP};

private:
    void (*saved_[3])(int);
};

// A relink ended by a signal leaves no work files behind: the binder here signals the
// program that runs it, which goes by that signal, its private directory removed.
TEST(RelinkRun, SignalLeavesNoWorkFiles) {
    DefaultSignals defaults;
    for (int sig : DefaultSignals::SIGNALS) {
        SCOPED_TRACE(strsignal(sig));
        Installation inst;
        const std::string tmp = inst.dir.file("tmp");
        fs::create_directories(tmp);
        inst.binder(inst.bin + "/obr", "kill -" + std::to_string(sig) + " $PPID");
        RunSettings settings;
        settings.env = {{"TMPDIR", tmp}};
        const RunResult run = inst.relink(settings);
        EXPECT_EQ(run.signal, sig) << run.status << run.err;
        const std::string log = readFileText(inst.bin + "/obr.log");
        EXPECT_NE(log.find(tmp + "/opl"), std::string::npos) << log;  // the binder ran on the work files
        EXPECT_EQ(listDirectory(tmp), std::vector<std::string>{});
    }
}

// Whether the process `pid` still runs (a zombie no longer does). Waits a little for it to
// end, since a signal sent to a process takes effect when it is next scheduled.
bool stillRuns(pid_t pid) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || line.compare(close, 3, ") Z") == 0) return false;
        ::usleep(10000);
    }
    return true;
}

pid_t recordedPid(const std::string& path) {
    const std::string text = readFileText(path);
    return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}

// A signal to the program while the binder runs goes on to the binder's process group
// (the binder and what it started) and the program waits for it before it ends: no binder
// runs on as an orphan. The binder here starts a sleeper that signals the program.
TEST(RelinkRun, SignalReachesTheBinder) {
    DefaultSignals defaults;
    for (int sig : DefaultSignals::SIGNALS) {
        SCOPED_TRACE(strsignal(sig));
        Installation inst;
        const std::string tmp = inst.dir.file("tmp");
        fs::create_directories(tmp);
        const std::string binderPid = inst.dir.file("binder.pid");
        const std::string sleeperPid = inst.dir.file("sleeper.pid");
        inst.binder(inst.bin + "/obr", "echo $$ > '" + binderPid + "'\nopl=$PPID\nsh -c 'echo $$ > \"" + sleeperPid +
                                           "\"; kill -" + std::to_string(sig) + " '$opl'; exec sleep 30'\nexit 0");
        RunSettings settings;
        settings.env = {{"TMPDIR", tmp}};
        const RunResult run = inst.relink(settings);
        EXPECT_EQ(run.signal, sig) << run.status << run.err;
        for (const std::string& file : {binderPid, sleeperPid}) {
            const pid_t pid = recordedPid(file);
            ASSERT_GT(pid, 0) << file;
            const bool runs = stillRuns(pid);
            EXPECT_FALSE(runs) << file;
            if (runs) ::kill(pid, SIGKILL);
        }
        EXPECT_EQ(listDirectory(tmp), std::vector<std::string>{});
    }
}

// What a binder leaves in the private directory goes with it, at the normal end as when
// a signal ends the program; links there are removed, not followed.
TEST(RelinkRun, BinderLeftoversGoWithTheWorkDirectory) {
    DefaultSignals defaults;
    for (int sig : {0, SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig == 0 ? "normal end" : strsignal(sig));
        Installation inst;
        const std::string tmp = inst.dir.file("tmp");
        const std::string keep = inst.dir.file("keep");
        fs::create_directories(tmp);
        fs::create_directories(keep);
        std::ofstream(keep + "/file") << "kept\n";
        const std::string leave = "d=$(dirname \"${1#-@}\")\necho x > \"$d/extra\"\nmkdir -p \"$d/sub/deeper\"\n"
                                  "echo y > \"$d/sub/deeper/f\"\nln -sfn '" + keep + "' \"$d/link\"\n"
                                  "ln -sfn '" + keep + "/file' \"$d/sub/filelink\"\n";
        inst.binder(inst.bin + "/obr", leave + (sig == 0 ? "exit 0" : "kill -" + std::to_string(sig) + " $PPID"));
        RunSettings settings;
        settings.env = {{"TMPDIR", tmp}};
        const RunResult run = inst.relink(settings);
        if (sig == 0) {
            EXPECT_EQ(run.status, 0) << run.err;
        } else {
            EXPECT_EQ(run.signal, sig) << run.status << run.err;
        }
        EXPECT_EQ(listDirectory(tmp), std::vector<std::string>{});
        EXPECT_EQ(readFileText(keep + "/file"), "kept\n");
    }
}

// The terminating signals are held back around the start of the binder (so that the
// program's handler never runs in the child); the binder itself gets them as it should.
TEST(RelinkRun, BinderRunsWithTheSignalsLetIn) {
    if (::access("/usr/bin/perl", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/perl for the binder that reads its mask";
    DefaultSignals defaults;
    Installation inst;
    const std::string mask = inst.dir.file("mask");
    // Not a shell script: a shell lets every signal in as it starts.
    const std::string binder = inst.bin + "/obr";
    std::ofstream(binder) << "#!/usr/bin/perl\n"
                          << "open(my $in, '<', '/proc/self/status') or exit 12;\n"
                          << "open(my $out, '>', '" << mask << "') or exit 12;\n"
                          << "while (<$in>) { print $out $_ if /^SigBlk:/; }\n"
                          << "exit 0;\n";
    ASSERT_EQ(chmod(binder.c_str(), 0755), 0);
    const RunResult run = inst.relink({});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string line = readFileText(mask);
    ASSERT_EQ(line.rfind("SigBlk:", 0), 0u) << line;
    const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
    for (int sig : DefaultSignals::SIGNALS) EXPECT_EQ(blocked & (1ull << (sig - 1)), 0u) << strsignal(sig);
}

// Where the binder is looked for: beside the program's own path, which is found through
// PATH and normalised; through PATH itself when the program's path is not known.
TEST(RelinkRun, BinderBesideTheProgram) {
    struct Case {
        const char* name;
        std::string argumentZero;  // %s: the test's directory
        std::string path;          // %s: the test's directory
        std::string workingDirectory;
        bool decoyRuns;
    };
    const Case cases[] = {
        {"ThroughPath", "opl", ":%s/decoy::%s/bin:", "", false},
        {"RelativeWithDotDot", "./bin/../bin/opl", "%s/decoy", "%s", false},
        {"InNoElement", "ghost", "%s/decoy", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation inst;
        inst.binder(inst.bin + "/obr");
        inst.binder(inst.dir.file("decoy/obr"));
        auto fill = [&](const std::string& pattern) {
            std::string s = pattern;
            for (std::size_t at; (at = s.find("%s")) != std::string::npos;) s.replace(at, 2, inst.dir.path());
            return s;
        };
        RunSettings settings;
        settings.argumentZero = fill(c.argumentZero);
        settings.env = {{"PATH", searchPath(fill(c.path))}};
        settings.workingDirectory = fill(c.workingDirectory);
        const RunResult run = inst.relink(settings);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(fileExists(inst.dir.file("decoy/obr.log")), c.decoyRuns);
        EXPECT_EQ(fileExists(inst.bin + "/obr.log"), !c.decoyRuns);
    }
}

// The work files' private directory is made in TMPDIR; when it cannot be, nothing runs.
TEST(RelinkRun, NoTemporaryDirectory) {
    Installation inst;
    inst.binder(inst.bin + "/obr");
    RunSettings settings;
    settings.env = {{"TMPDIR", inst.dir.file("missing")}};
    const RunResult run = inst.relink(settings);
    EXPECT_EQ(run.status, 12);
    EXPECT_TRUE(run.err.ends_with("\nCreation of binder work file #1 failed.\n")) << run.err;
    EXPECT_FALSE(fileExists(inst.bin + "/obr.log"));
}

TEST(RelinkRun, TraceShowsTheCommand) {
    Installation inst;
    inst.binder(inst.bin + "/obr");
    const RunResult run = inst.relink({}, {"-nosysprint", "-bindparm", "map", "-iotrace", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string exec = "exec: " + inst.bin + "/obr -@";
    std::size_t count = 0;
    for (std::size_t at = run.out.find(exec); at != std::string::npos; at = run.out.find(exec, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << run.out;
}

// The dialogue's answers lead to the same run; they add NCAL.
TEST(RelinkRun, DialogueAsksForTheBinderOptions) {
    Installation inst;
    inst.binder(inst.bin + "/obr");
    RunSettings settings;
    settings.input = "\nxref\n";
    const RunResult run = inst.relink(settings, {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Binder listing path name or pattern? "), std::string::npos);
    const std::string log = readFileText(inst.bin + "/obr.log");
    EXPECT_NE(log.find("-parm MAP,XREF,NCAL -syslmod " + inst.out + "/&M.xmi\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("-sysprint"), std::string::npos);
}

}  // namespace
}  // namespace opl

namespace opl {
namespace {

using namespace fixture;
namespace fs = std::filesystem;

// The member lines of `opl -l`: name -> the line (name, alias-of, attributes).
std::map<std::string, std::string> memberLines(const std::string& listing) {
    std::map<std::string, std::string> lines;
    std::istringstream in(listing);
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Member    Alias of", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.size() < 40 || line[0] == ' ') continue;  // not the closing count
        lines[line.substr(0, line.find(' '))] = line;
    }
    return lines;
}

std::string aliasOf(const std::string& line) {
    const std::string field = line.substr(10, 8);
    return field.substr(0, field.find(' '));
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool startsWithHex(const std::string& line, std::size_t n) {
    if (line.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!isHex(line[i])) return false;
    return true;
}

// A load-module report with what a relink may change taken out, its lines sorted:
// the title (the relinked library has a data set name of the binder's), the directory
// entry's bytes (its TTR; the attributes stay, as lines of their own), the linkage
// editor's IDR (now this binder and today), the ESDIDs (numbered afresh), and the order
// of lines (delink sorts each section's relocation items). A common section's AMODE line
// is also taken out: the binder does not carry a common's AMODE.
std::vector<std::string> comparableReport(const std::string& report) {
    std::vector<std::string> lines;
    std::istringstream in(report);
    std::string line;
    std::getline(in, line);  // title
    bool dumpFollows = false;
    bool common = false;
    while (std::getline(in, line)) {
        if (line == "Directory Entry:" || line == "Link Edit IDR Data:") {
            dumpFollows = true;
            continue;
        }
        if (dumpFollows && startsWithHex(line, 8)) continue;
        dumpFollows = false;
        if (line.rfind("CESD ", 0) == 0 && startsWithHex(line.substr(5), 4)) {
            line.replace(5, 4, "----");
            common = line.find(" COM ") != std::string::npos;
        } else if (line.rfind("    ", 0) == 0 && startsWithHex(line.substr(4), 4) && line.size() > 8 && line[8] == ' ') {
            line.replace(4, 4, "----");
        } else if (common && line.rfind("AMODE:", 0) == 0) {
            continue;
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Every module of the real library relinked by the real binder and read back: each one
// is listed with the original's attributes and aliases, and its load-module report shows
// the same sections, labels, text and relocation items as the original's.
TEST(RelinkRun, RealLibraryThroughTheRealBinder) {
    const std::string sample = samplePath("loadlib-rpf.xmi");
    if (sample.empty()) GTEST_SKIP() << "../shared/samples is absent";
    const std::string obr = (fs::path(OPL_PROGRAM).parent_path() / "obr").string();
    if (!fs::exists(obr)) GTEST_SKIP() << "obr is not built";
    TempDir dir;
    fs::create_directories(dir.file("original"));
    fs::create_directories(dir.file("relinked"));
    const RunResult run = runOpl({"-e", "-all", "-type", "relink", "-sysprint", dir.file("&M.map"), "-bindparm",
                                  "map", "-out", dir.file("&M.xmi"), sample});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::map<std::string, std::string> original = memberLines(runOpl({"-l", sample}).out);
    ASSERT_FALSE(original.empty());
    ASSERT_EQ(runOpl({"-e", "-all", "-type", "text", "-out", dir.file("original/&M.txt"), sample}).status, 0);
    std::size_t relinked = 0;
    for (const auto& [name, line] : original) {
        if (!aliasOf(line).empty()) continue;
        SCOPED_TRACE(name);
        const std::string target = dir.file(name + ".xmi");
        const std::string outcome = target + " relinked, binder return code = ";
        const std::size_t at = run.out.find(outcome);
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_LE(std::stoi(run.out.substr(at + outcome.size())), 4);
        EXPECT_TRUE(fileExists(dir.file(name + ".map")));
        ++relinked;

        const RunResult list = runOpl({"-l", target});
        ASSERT_EQ(list.status, 0) << list.err;
        std::map<std::string, std::string> expected;
        for (const auto& [other, otherLine] : original)
            if (other == name || aliasOf(otherLine) == name) expected[other] = otherLine;
        EXPECT_EQ(memberLines(list.out), expected);

        const RunResult report = runOpl({"-e", "-all", "-type", "text", "-out", dir.file("relinked/&M.txt"), target});
        ASSERT_EQ(report.status, 0) << report.err;
        EXPECT_EQ(comparableReport(readFileText(dir.file("relinked/" + name + ".txt"))),
                  comparableReport(readFileText(dir.file("original/" + name + ".txt"))));
    }
    EXPECT_NE(run.out.find("Files created:  " + std::to_string(relinked) + "\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace opl
