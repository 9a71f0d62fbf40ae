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
    ASSERT_TRUE(prepareBinderWorkFiles().ok());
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
    ASSERT_TRUE(prepareBinderWorkFiles().ok());
    EXPECT_EQ(ctx.binderInputName, input);  // named once per run

    ASSERT_TRUE(writeFile(input, {1, 2, 3}));
    removeBinderWorkDirectory();
    EXPECT_EQ(listDirectory(tmp.path()), std::vector<std::string>{});
}

TEST(BinderWorkFiles, NoDirectoryMeansNoWorkFiles) {
    TempDir tmp;
    TemporaryDirectorySetting setting(tmp.file("missing"));
    const Status prepared = prepareBinderWorkFiles();
    EXPECT_EQ(prepared.severity(), RC_REFUSED);
    EXPECT_EQ(prepared.message(), "Creation of binder work file #1 failed.");
    EXPECT_TRUE(engineContext().binderInputName.empty());
}

}  // namespace
}  // namespace opl
