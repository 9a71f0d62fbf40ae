// The program's own path from its first argument, and the binder beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "common/program_path.h"
#include "program_runner.h"

namespace opl {
namespace {

using namespace fixture;

// The mode is set with chmod after the file exists, since the mode of a newly created file would
// depend on the umask.
void writeProgram(const std::string& path, mode_t mode) {
    std::ofstream(path) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Sets (or unsets) an environment variable and the working directory for one scope.
class Surroundings {
public:
    // Changes the whole process, so only one scope at a time should rely on it. An absent path
    // unsets PATH, which differs from setting it to an empty string; an empty directory argument
    // leaves the working directory alone.
    explicit Surroundings(std::optional<std::string> path, const std::string& directory = {}) {
        if (const char* old = std::getenv("PATH")) oldPath_ = old;
        if (path) {
            setenv("PATH", path->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) != nullptr) oldDirectory_ = cwd;
        if (!directory.empty()) {
            EXPECT_EQ(chdir(directory.c_str()), 0);
        }
    }
    ~Surroundings() {
        if (oldPath_) setenv("PATH", oldPath_->c_str(), 1);
        else unsetenv("PATH");
        // Going on from the wrong directory would falsify later tests with relative paths, so the
        // process stops here.
        if (chdir(oldDirectory_.c_str()) != 0) std::abort();
    }

private:
    std::optional<std::string> oldPath_;
    std::string oldDirectory_;
};

// The expected paths are built from getcwd and not from the temporary directory's name, because
// getcwd resolves symbolic links and the two may differ.
std::string currentDirectory() {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
}

TEST(ProgramPath, SearchOfPath) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("plain").c_str(), 0755), 0);
    writeProgram(dir.file("bin/opl"), 0755);
    writeProgram(dir.file("plain/opl"), 0644);  // not executable: passed over
    struct Case {
        const char* name;
        std::optional<std::string> path;
        std::string argument;
        std::string ownPath;
        std::string binder;
    };
    const std::string bin = dir.file("bin");
    // When the name is found, the binder is obr in the same directory. When it is not, the
    // argument comes back unchanged, and without a directory part the binder is just "obr". Empty
    // elements of PATH do not stand for the current directory here.
    const Case cases[] = {
        {"EmptyElementsGiveNone", ":/nonexistent::" + bin + ":", "opl", bin + "/opl", bin + "/obr"},
        {"ElementEndingWithSlash", bin + "/", "opl", bin + "/opl", bin + "/obr"},
        {"NotExecutablePassedOver", dir.file("plain") + ":" + bin, "opl", bin + "/opl", bin + "/obr"},
        {"NameInNoElement", ":/nonexistent:" + bin, "ghost", "ghost", "obr"},
        {"PathNotSet", std::nullopt, "opl", "opl", "obr"},
        {"OnlyEmptyElements", ":::", "opl", "opl", "obr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surroundings s(c.path);
        const std::string own = findProgramPath(c.argument);
        EXPECT_EQ(own, c.ownPath);
        EXPECT_EQ(binderPathFor(own), c.binder);
    }
}

TEST(ProgramPath, RelativeElementOfPathIsMadeAbsolute) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
    writeProgram(dir.file("bin/opl"), 0755);
    // Declared after the temporary directory and so destroyed before it, which means the process
    // has left the directory by the time that object goes away.
    Surroundings s(std::string("./bin"), dir.path());
    EXPECT_EQ(findProgramPath("opl"), currentDirectory() + "/bin/opl");
}

TEST(ProgramPath, Normalisation) {
    TempDir dir;
    const std::string home = dir.file("home");
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home + "/u").c_str(), 0755), 0);
    // PATH leads nowhere, so each result below can come only from the argument and the working
    // directory.
    Surroundings s(std::string("/nonexistent"), home + "/u");
    const std::string cwd = currentDirectory();
    const std::string parent = cwd.substr(0, cwd.rfind('/'));
    struct Case {
        std::string argument;
        std::string ownPath;
    };
    // An argument with a slash is not searched for in PATH and need not exist. Relative ones are
    // put behind the working directory, then "." and ".." are resolved: "a/./b/../c/opl" loses "b"
    // and ends as "a/c/opl".
    const Case cases[] = {
        {"./bin/../opl", cwd + "/opl"},
        {"bin/opl", cwd + "/bin/opl"},
        {"a/./b/../c/opl", cwd + "/a/c/opl"},
        {"../opl", parent + "/opl"},
        {"/x/y/../z/opl", "/x/z/opl"},
        {"/x/./opl", "/x/opl"},
        {"/x/..", "/x/.."},      // a final ".." is copied as it is
        {"/x/.", "/x/."},
        {"/../opl", "/../opl"},  // would climb above the root: left as given
        {"/x/../../opl", "/x/../../opl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(findProgramPath(c.argument), c.ownPath);
    }
}

TEST(ProgramPath, ClimbingAboveTheRootFromTheCurrentDirectory) {
    // With the root as working directory "../opl" has nothing to climb to and is returned
    // unchanged, while "./bin/opl" gets one leading slash and not two.
    Surroundings s(std::string("/nonexistent"), "/");
    EXPECT_EQ(findProgramPath("../opl"), "../opl");
    EXPECT_EQ(findProgramPath("./bin/opl"), "/bin/opl");
}

}  // namespace
}  // namespace opl
