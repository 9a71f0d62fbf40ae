// The binder work files live in a private directory of their own, which goes when the
// program ends.
#include <sys/stat.h>

#include <cstdlib>

#include "common/fatal_stop.h"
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
    }
    ~TemporaryDirectorySetting() {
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
    BinderWorkFiles ctx;
    ASSERT_TRUE(ctx.prepare().ok());
    const std::string work = ctx.directory();
    EXPECT_EQ(parentOf(work), tmp.path());
    EXPECT_EQ(parentOf(ctx.deck()), work);
    EXPECT_EQ(parentOf(ctx.parameters()), work);
    EXPECT_NE(ctx.deck(), ctx.parameters());
    struct stat st{};
    ASSERT_EQ(lstat(work.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    // Nothing is made in advance: the relink creates and removes the files itself.
    EXPECT_EQ(listDirectory(work), std::vector<std::string>{});

    const std::string input = ctx.deck();
    ASSERT_TRUE(ctx.prepare().ok());
    EXPECT_EQ(ctx.deck(), input);  // named once per run

    ASSERT_TRUE(writeFile(input, {1, 2, 3}));
    ctx.remove();
    EXPECT_EQ(listDirectory(tmp.path()), std::vector<std::string>{});
    EXPECT_TRUE(ctx.deck().empty());
}

// The owner's end removes them, with what a binder left there.
TEST(BinderWorkFiles, GoWithTheirOwner) {
    TempDir tmp;
    TemporaryDirectorySetting setting(tmp.path());
    {
        BinderWorkFiles work;
        ASSERT_TRUE(work.prepare().ok());
        ASSERT_TRUE(writeFile(work.parameters(), {1}));
        ASSERT_TRUE(writeFile(work.directory() + "/left", {2}));
    }
    EXPECT_EQ(listDirectory(tmp.path()), std::vector<std::string>{});
}

// A way out that passes their owner by still removes them: the fatal stop, and exit.
TEST(BinderWorkFiles, GoWhenTheProgramEndsAtOnce) {
    struct Case {
        const char* name;
        void (*end)();
        int status;
    };
    const Case cases[] = {
        {"fatal stop", [] { allocationFailed(64); }, 20},
        {"exit", [] { std::exit(3); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        TemporaryDirectorySetting setting(tmp.path());
        EXPECT_EXIT(
            {
                BinderWorkFiles work;
                if (work.prepare().failed() || !writeFile(work.deck(), {1})) std::_Exit(1);
                c.end();
            },
            ::testing::ExitedWithCode(c.status), "");
        EXPECT_EQ(listDirectory(tmp.path()), std::vector<std::string>{});
    }
}

TEST(BinderWorkFiles, NoDirectoryMeansNoWorkFiles) {
    TempDir tmp;
    TemporaryDirectorySetting setting(tmp.file("missing"));
    BinderWorkFiles work;
    const Status prepared = work.prepare();
    EXPECT_EQ(prepared.severity(), RC_REFUSED);
    EXPECT_EQ(prepared.message(), "Creation of binder work file #1 failed.");
    EXPECT_TRUE(work.deck().empty());
}

}  // namespace
}  // namespace opl
