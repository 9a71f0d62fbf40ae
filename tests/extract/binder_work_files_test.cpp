// The binder work files live in a private directory of their own, which goes when the
// program ends.
#include <sys/stat.h>

#include <cstdlib>

#include "common/engine_context.h"
#include "extract/binder_work_files.h"
#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;

class TemporaryDirectorySetting {
public:
    explicit TemporaryDirectorySetting(const std::string& value) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        setenv("TMPDIR", value.c_str(), 1);
        removeBinderWorkDirectory();
    }
    ~TemporaryDirectorySetting() {
        removeBinderWorkDirectory();
        if (old_.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", old_.c_str(), 1);
    }

private:
    std::string old_;
};

std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

TEST(BinderWorkFiles, PrivateDirectoryInTheTemporaryDirectory) {
    TempDir tmp;
    TemporaryDirectorySetting setting(tmp.path());
    ASSERT_EQ(prepareBinderWorkFiles(), 0);
    const EngineContext& ctx = engineContext();
    const std::string work = ctx.binderWorkDirectory;
    EXPECT_EQ(parentOf(work), tmp.path());
    EXPECT_EQ(parentOf(ctx.binderInputName), work);
    EXPECT_EQ(parentOf(ctx.binderOutputName), work);
    EXPECT_NE(ctx.binderInputName, ctx.binderOutputName);
    struct stat st{};
    ASSERT_EQ(lstat(work.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    // Nothing is made in advance: the relink creates and removes the files itself.
    EXPECT_EQ(listDirectory(work), std::vector<std::string>{});

    const std::string input = ctx.binderInputName;
    ASSERT_EQ(prepareBinderWorkFiles(), 0);
    EXPECT_EQ(ctx.binderInputName, input);  // named once per run

    ASSERT_TRUE(writeFile(input, {1, 2, 3}));
    removeBinderWorkDirectory();
    EXPECT_EQ(listDirectory(tmp.path()), std::vector<std::string>{});
}

TEST(BinderWorkFiles, NoDirectoryMeansNoWorkFiles) {
    TempDir tmp;
    TemporaryDirectorySetting setting(tmp.file("missing"));
    EXPECT_EQ(prepareBinderWorkFiles(), 1);
    EXPECT_TRUE(engineContext().binderInputName.empty());
}

// A two-member load library, as the relink tests use it.
PdsSpec loadLibrary() {
    PdsSpec pds = pdsSpec("USER1.LOAD", RECFM_U, 0, 6144);
    const Bytes control = concat({Bytes{0x01, 0, 0, 0}, be(4, 2), be(0, 2), Bytes(8, 0), Bytes(4, 0)});
    pds.members = {loadModuleMember("PROGA", {concat({Bytes{0x20}, Bytes(23, 0)}), control, Bytes(100, 0x47)})};
    return pds;
}

TEST(BinderWorkFiles, ProgramLeavesNothingBehind) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("in.xmi"), buildPdsXmit(loadLibrary())));
    ASSERT_EQ(mkdir(dir.file("tmp").c_str(), 0755), 0);
    const std::vector<std::string> args = {"-e", "-all", "-type", "relink", "-nosysprint", "-bindparm", "map",
                                           "-out", dir.file("&M.xmi"), dir.file("in.xmi")};
    RunSettings settings;
    settings.env = {{"TMPDIR", dir.file("tmp")}};
    const RunResult run = runOpl(args, settings);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listDirectory(dir.file("tmp")), std::vector<std::string>{});

    settings.env = {{"TMPDIR", dir.file("missing")}};
    const RunResult refused = runOpl(args, settings);
    EXPECT_EQ(refused.status, 12);
    EXPECT_NE(refused.err.find("\nCreation of binder work file #1 failed.\n"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace opl
