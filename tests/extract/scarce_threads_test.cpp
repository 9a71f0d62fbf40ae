// Extracts in a process that may start few threads or none (a limit on the user's
// processes, `ulimit -u`): the writer pool and the background removals work with the
// threads that started, and the run gives what one thread gives, without a message.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

std::string toolPath(const char* name) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        const std::string path = std::string(dir) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

struct Outcome {
    int status = -1;
    int signal = 0;
    std::string out;
    std::string err;
    std::map<std::string, std::string> files;
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One extract into a fresh folder holding an old file to replace (which the background
// removals take), started through `prefix` (the limit, and a change of user).
Outcome extract(const Bytes& input, const std::vector<std::string>& prefix, const char* threads,
                const std::vector<std::string>& options) {
    TempDir dir;
    // Readable and writable for the unprivileged user the run may drop to.
    EXPECT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string in = dir.file("lib.xmi");
    EXPECT_TRUE(writeFile(in, input));
    EXPECT_EQ(::chmod(in.c_str(), 0644), 0);
    const std::string outDir = dir.file("out");
    EXPECT_EQ(::mkdir(outDir.c_str(), 0777), 0);
    EXPECT_EQ(::chmod(outDir.c_str(), 0777), 0);
    EXPECT_TRUE(writeFile(outDir + "/m003.txt", Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(::chmod((outDir + "/m003.txt").c_str(), 0666), 0);

    std::vector<std::string> args;
    if (!prefix.empty()) {
        args.assign(prefix.begin() + 1, prefix.end());
        args.push_back(OPL_PROGRAM);
    }
    args.insert(args.end(), {"-e", "-all", "-type", "text", "-lrecl", "0", "-strip", "-tabs", "0", "-unix", "-replace"});
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-out", outDir + "/&m.txt", in});
    RunSettings settings;
    if (threads != nullptr) settings.env = {{"OPL_THREADS", threads}};
    settings.unsetEnv.push_back("OPL_THREADS");
    if (!prefix.empty()) {
        settings.program = prefix.front();
        // The leak check of a sanitized build stops the process with a thread of its own,
        // which the limit refuses as well.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        settings.env.emplace_back("ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0");
    }
    const RunResult r = runOpl(args, settings);
    Outcome o;
    o.status = r.status;
    o.signal = r.signal;
    o.out = replaceAll(r.out, dir.path(), "DIR");
    o.err = replaceAll(r.err, dir.path(), "DIR");
    for (const auto& entry : std::filesystem::directory_iterator(outDir))
        o.files[entry.path().filename().string()] = readFileText(entry.path().string());
    return o;
}

PdsSpec library() {
    PdsSpec pds = pdsSpec("USER1.SCARCE");
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "M%03d", i);
        std::vector<std::string> lines;
        for (int k = 0; k <= i % 7 * 50; ++k) lines.push_back(std::string(name) + " LINE " + std::to_string(k));
        pds.members.push_back(textMember(name, lines));
    }
    return pds;
}

TEST(ScarceThreads, ExtractWritesWhatOneThreadWrites) {
    const std::string prlimit = toolPath("prlimit");
    if (prlimit.empty()) GTEST_SKIP() << "no prlimit here to limit the user's processes";
    std::vector<std::string> user;
    if (::geteuid() == 0) {
        // Root's process limit is not enforced: the run drops to the user nobody.
        const std::string setpriv = toolPath("setpriv");
        if (setpriv.empty()) GTEST_SKIP() << "running as root, and no setpriv here to run as another user";
        user = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    const Bytes input = buildPdsXmit(library());
    const Outcome single = extract(input, {}, "1", {});
    ASSERT_EQ(single.status, 0) << single.err;
    ASSERT_EQ(single.files.size(), 40u);

    // Limits of one process (no thread at all) to a few threads, for the default pool and a
    // larger one.
    for (const char* limit : {"1", "2", "3", "5"}) {
        for (const char* threads : {static_cast<const char*>(nullptr), "8"}) {
            SCOPED_TRACE(std::string("limit ") + limit + ", OPL_THREADS " + (threads ? threads : "unset"));
            std::vector<std::string> prefix = {prlimit, std::string("--nproc=") + limit};
            prefix.insert(prefix.end(), user.begin(), user.end());
            const Outcome o = extract(input, prefix, threads, {});
            EXPECT_EQ(o.signal, 0);
            EXPECT_EQ(o.status, single.status);
            EXPECT_EQ(o.out, single.out);
            EXPECT_EQ(o.err, single.err);
            EXPECT_TRUE(o.files == single.files) << o.files.size() << " files";
        }
    }
}

// Under the I/O trace the threads that could not start are told.
TEST(ScarceThreads, TraceTellsTheWritersThatStarted) {
    const std::string prlimit = toolPath("prlimit");
    if (prlimit.empty()) GTEST_SKIP() << "no prlimit here to limit the user's processes";
    std::vector<std::string> prefix = {prlimit, "--nproc=1"};
    if (::geteuid() == 0) {
        const std::string setpriv = toolPath("setpriv");
        if (setpriv.empty()) GTEST_SKIP() << "running as root, and no setpriv here to run as another user";
        prefix.insert(prefix.end(), {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const Outcome o = extract(buildPdsXmit(library()), prefix, "4", {"-iotrace", "1"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.files.size(), 40u);
    EXPECT_NE(o.err.find("Writer threads: 0 of 4 could be started.\n"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace opl
