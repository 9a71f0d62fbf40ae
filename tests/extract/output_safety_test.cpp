// What an extract leaves under the members' names whatever happens meanwhile: a signal at
// any moment (SIGKILL too), a file planted by another process, a second run into the same
// folder, a file size limit. Each name shows a complete file, old or new, and what the run
// reports is what it did.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include "extract_fixture.h"

extern char** environ;

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

PdsMember linesMember(const std::string& name, std::size_t count, const std::string& mark) {
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) lines.push_back(name + " " + mark + " LINE " + std::to_string(i + 1));
    return textMember(name, lines);
}

PdsSpec library(std::size_t members, std::size_t lines, const std::string& mark = "NEW") {
    PdsSpec pds = pdsSpec("USER1.SAFE", RECFM_F | RECFM_B, 80, 27920);
    for (std::size_t i = 0; i < members; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "M%03zu", i);
        pds.members.push_back(linesMember(name, lines + i * 7, mark));
    }
    return pds;
}

std::map<std::string, std::string> filesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : listDirectory(folder)) files[name] = readFileText(folder + "/" + name);
    return files;
}

bool hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// opl started in the background, its output thrown away.
pid_t startOpl(const std::vector<std::string>& args, const std::string& threads) {
    std::vector<std::string> all = {OPL_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "OPL_THREADS=", 12) != 0) envText.emplace_back(*e);
    }
    envText.push_back("OPL_THREADS=" + threads);
    std::vector<char*> env;
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The signals must reach the program with their default action, as in a terminal.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? pid : -1;
}

// Signals sent at random moments of fresh and replacing extracts, with one thread and with
// the pool: afterwards every name holds a complete file (the new one, or the old one being
// replaced), and nothing else is left; after SIGKILL during a replacement at most the one
// file being put in place may stay under its hidden name.
TEST(OutputSafety, SignalAtAnyMomentLeavesOnlyCompleteFiles) {
    TempDir dir;
    const std::string in = dir.file("lib.xmi");
    ASSERT_TRUE(writeFile(in, buildPdsXmit(library(24, 300))));
    const std::string reference = dir.file("ref");
    ASSERT_EQ(::mkdir(reference.c_str(), 0755), 0);
    const auto args = [&](const std::string& out, bool replace) {
        return std::vector<std::string>{"-e", "-defaults", "-all", "-type", "dump", replace ? "-replace" : "-noreplace",
                                        "-out", out + "/&m.dump", in};
    };
    const auto started = std::chrono::steady_clock::now();
    const RunResult full = runOpl(args(reference, false));
    const auto runTime = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(full.status, 0) << full.err;
    const std::map<std::string, std::string> expected = filesIn(reference);
    ASSERT_EQ(expected.size(), 24u);
    const long spanMicros = std::max<long>(
        1000, static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(runTime).count()));

    std::mt19937 random(20270103);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGKILL};
    for (int round = 0; round < 48; ++round) {
        const int sig = signals[round % 4];
        const bool replace = (round / 4) % 2 == 1;
        const std::string threads = (round / 8) % 2 == 0 ? "4" : "1";
        SCOPED_TRACE(std::string(strsignal(sig)) + (replace ? ", replace" : ", fresh") + ", threads " + threads);
        const std::string out = dir.file("out" + std::to_string(round));
        ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
        if (replace) {
            for (const auto& [name, content] : expected) ASSERT_TRUE(writeFile(out + "/" + name, Bytes{'o', 'l', 'd'}));
        }
        const pid_t pid = startOpl(args(out, replace), threads);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % spanMicros));
        ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == sig) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << status;
        int hiddenFiles = 0;
        for (const auto& [name, content] : filesIn(out)) {
            if (hidden(name)) {
                ++hiddenFiles;
                continue;
            }
            const auto want = expected.find(name);
            ASSERT_NE(want, expected.end()) << name;
            if (content != want->second) {
                EXPECT_TRUE(replace && content == "old") << name << ": " << content.size();
            }
        }
        EXPECT_LE(hiddenFiles, sig == SIGKILL && replace ? 1 : 0);
    }
}

// A file that another process puts under a member's name after the member was announced
// as new is never overwritten unless replacing was asked for: kept and counted as skipped
// (with -noreplace, or when each target is answered), replaced and counted so with -replace.
TEST(OutputSafety, FilePlantedAfterTheAnnouncementFollowsTheReplacePolicy) {
    struct Case {
        const char* name;
        std::uint8_t policy;
        bool replaced;
    };
    const Case cases[] = {
        {"-noreplace", ANSWER_NEW_PROCEED | ANSWER_EXISTS_SKIP, false},
        {"-replace", ANSWER_NEW_PROCEED | ANSWER_EXISTS_REPLACE, true},
        {"answered one by one", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = openPds(dir, library(3, 20));
        const std::string out = dir.file("out");
        ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
        const std::string pattern = out + "/&m.txt";
        ExtractRequest r;
        r.extractType = EXTRACT_TEXT;
        r.recordLength = 255;
        r.lineEnd = LINE_END_UNIX;
        r.dataSetNumber = 1;
        r.outputPath = pattern.c_str();
        r.answerPolicy = c.policy;
        ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetNew);
        // The first member's file appears between its announcement and its writing.
        ASSERT_TRUE(writeFile(out + "/m000.txt", Bytes{'p', 'l', 'a', 'n', 't', 'e', 'd'}));
        std::vector<std::string> lines;
        for (ExtractStatus s = extractDataSet(proceed, nullptr, &r); s != finished;
             s = extractDataSet(proceed, nullptr, &r)) {
            if (s == memberWritten) lines.push_back(text(r.fileName) + (r.placement == Placement::kept ? " kept" : ""));
        }
        EXPECT_EQ(r.returnCode, 0u) << text(r.message);
        EXPECT_EQ(r.filesCreated, 2u);
        EXPECT_EQ(r.filesReplaced, c.replaced ? 1u : 0u);
        EXPECT_EQ(r.filesSkipped, c.replaced ? 0u : 1u);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], out + "/m000.txt" + (c.replaced ? "" : " kept"));
        const std::string first = readFileText(out + "/m000.txt");
        if (c.replaced) {
            EXPECT_NE(first.find("M000 NEW LINE 20"), std::string::npos) << first;
        } else {
            EXPECT_EQ(first, "planted");
        }
        extractDataSet(stop, nullptr, &r);
        EXPECT_EQ(listDirectory(out), (std::vector<std::string>{"m000.txt", "m001.txt", "m002.txt"}));
    }
}

// Two runs with -noreplace into one folder at once, from libraries with the same member
// names: each name gets one run's whole file, and each run reports created exactly the
// files that hold its content, the others skipped.
TEST(OutputSafety, ConcurrentRunsNeverShareAFile) {
    TempDir dir;
    constexpr std::size_t MEMBERS = 60;
    for (const char* run : {"A", "B"})
        ASSERT_TRUE(writeFile(dir.file(std::string(run) + ".xmi"), buildPdsXmit(library(MEMBERS, 40, run))));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::string out = dir.file("out" + std::to_string(round));
        ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
        const auto run = [&](const char* which, RunResult& result) {
            result = runOpl({"-e", "-defaults", "-all", "-type", "text", "-lrecl", "255", "-unix", "-noreplace", "-out",
                             out + "/&m.txt", dir.file(std::string(which) + ".xmi")});
        };
        RunResult a, b;
        std::thread first([&] { run("A", a); });
        std::thread second([&] { run("B", b); });
        first.join();
        second.join();
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        const std::map<std::string, std::string> files = filesIn(out);
        ASSERT_EQ(files.size(), MEMBERS);
        for (const auto& [name, content] : files) {
            const std::string member = "M" + name.substr(1, 3);
            const bool fromA = content.find(member + " A LINE 1\n") == 0;
            const bool fromB = content.find(member + " B LINE 1\n") == 0;
            ASSERT_TRUE(fromA != fromB) << name;
            const std::string mark = fromA ? " A LINE " : " B LINE ";
            std::size_t count = 0;
            for (std::size_t at = content.find(mark); at != std::string::npos; at = content.find(mark, at + 1)) ++count;
            EXPECT_EQ(count, 40 + std::stoul(name.substr(1, 3)) * 7) << name;  // whole, and one run's only
            const std::string line = out + "/" + name + " created with ";
            EXPECT_EQ((fromA ? a : b).out.find(line) != std::string::npos, true) << name;
            EXPECT_EQ((fromA ? b : a).out.find(line), std::string::npos) << name;
        }
        for (const RunResult* r : {&a, &b}) {
            std::smatch created, skipped;
            const std::regex createdLine("Files created: +([0-9]+)"), skippedLine("Files skipped: +([0-9]+)");
            ASSERT_TRUE(std::regex_search(r->out, created, createdLine));
            ASSERT_TRUE(std::regex_search(r->out, skipped, skippedLine));
            EXPECT_EQ(std::stoul(created[1]) + std::stoul(skipped[1]), MEMBERS);
        }
    }
}

// Beyond the file size limit (ulimit -f) a write fails like on a full disk: a message,
// status 12, the member's old file kept, nothing half written left; not a silent end by
// SIGXFSZ with a cut file.
TEST(OutputSafety, FileSizeLimitIsAWriteFailure) {
    if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit to set the limit";
    TempDir dir;
    PdsSpec pds = pdsSpec("USER1.SAFE", RECFM_F | RECFM_B, 80, 27920);
    pds.members.push_back(linesMember("SMALL", 10, "NEW"));
    pds.members.push_back(linesMember("LARGE", 2000, "NEW"));  // about 40 KB of text
    const std::string in = dir.file("lib.xmi");
    ASSERT_TRUE(writeFile(in, buildPdsXmit(pds)));
    const std::string out = dir.file("out");
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    for (const char* name : {"small.txt", "large.txt"}) ASSERT_TRUE(writeFile(out + "/" + name, Bytes{'o', 'l', 'd'}));
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        RunSettings settings;
        settings.program = "/usr/bin/prlimit";
        settings.env = {{"OPL_THREADS", threads}};
        const RunResult r = runOpl({"--fsize=20480", OPL_PROGRAM, "-e", "-defaults", "-all", "-type", "text", "-lrecl", "255",
                                    "-unix", "-replace", "-out", out + "/&m.txt", in},
                                   settings);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 12) << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_EQ(readFileText(out + "/large.txt"), "old");
        EXPECT_NE(readFileText(out + "/small.txt").find("SMALL NEW LINE 10"), std::string::npos);
        EXPECT_EQ(listDirectory(out), (std::vector<std::string>{"large.txt", "small.txt"}));
    }
    // A sequential data set too: no cut file under its name.
    DataSetSpec seq = rawSequential(RECFM_F | RECFM_B, 80, 800, std::vector<Bytes>(500, Bytes(80, 0xC1)));
    const std::string seqIn = dir.file("seq.xmi");
    ASSERT_TRUE(writeFile(seqIn, buildXmit(oneDataSet(seq))));
    RunSettings settings;
    settings.program = "/usr/bin/prlimit";
    const RunResult r = runOpl({"--fsize=20480", OPL_PROGRAM, "-e", "-defaults", "-type", "ibm", "-out", out + "/seq.bin", seqIn},
                               settings);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 12) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(out + "/seq.bin"));
    EXPECT_NE(r.out.find("Files created:  0"), std::string::npos) << r.out;
}

// A device or FIFO under a member's name is never replaced by a file: the member is refused
// with a message and skipped, the others written, and the run ends with status 4. The
// same device given as a sequential data set's output is written into (run as root, a
// node made by mknod stands for /dev/null).
TEST(OutputSafety, DevicesAndFifosAreNeverReplaced) {
    TempDir dir;
    const std::string in = dir.file("lib.xmi");
    ASSERT_TRUE(writeFile(in, buildPdsXmit(library(3, 5))));
    const bool root = ::geteuid() == 0;
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        const std::string out = dir.file(std::string("out") + threads);
        ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
        ASSERT_EQ(::mkfifo((out + "/m001.txt").c_str(), 0600), 0);
        if (root) {
            ASSERT_EQ(::mknod((out + "/m002.txt").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        }
        RunSettings settings;
        settings.env = {{"OPL_THREADS", threads}};
        const RunResult r = runOpl({"-e", "-defaults", "-all", "-type", "text", "-lrecl", "255", "-unix", "-replace",
                                    "-out", out + "/&m.txt", in},
                                   settings);
        EXPECT_EQ(r.status, 4) << r.out << r.err;
        EXPECT_NE(r.out.find(out + "/m001.txt member M001: target is a device, FIFO or socket, not a regular file"),
                  std::string::npos)
            << r.out;
        struct stat st {};
        ASSERT_EQ(::lstat((out + "/m001.txt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        if (root) {
            ASSERT_EQ(::lstat((out + "/m002.txt").c_str(), &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode));
        }
        EXPECT_NE(readFileText(out + "/m000.txt").find("M000 NEW LINE 5"), std::string::npos);
    }
    if (!root) GTEST_SKIP() << "a device node needs root; the FIFO showed the member rule";
    DataSetSpec seq = rawSequential(RECFM_F | RECFM_B, 80, 800, std::vector<Bytes>(30, Bytes(80, 0xC1)));
    const std::string seqIn = dir.file("seq.xmi");
    ASSERT_TRUE(writeFile(seqIn, buildXmit(oneDataSet(seq))));
    const std::string null = dir.file("null");
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const RunResult r = runOpl({"-e", "-defaults", "-type", "ibm", "-replace", "-out", null, seqIn});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace opl
