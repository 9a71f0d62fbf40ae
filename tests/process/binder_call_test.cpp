// Running the binder: the parameter file, the command line and how its end is judged,
// with small fake binders written here.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>

#include "common/program_path.h"
#include "common/string_format.h"
#include "process/binder_call.h"
#include "program_runner.h"

namespace opl {
namespace {

using namespace fixture;

// A fake binder: records its arguments (one a line) and a copy of the parameter file
// that its second argument names, then runs `ending`.
void writeBinder(const std::string& path, const std::string& record, const std::string& ending, mode_t mode = 0755) {
    std::ofstream(path) << "#!/bin/sh\n"
                        << "printf '%s\\n' \"$0\" \"$@\" > '" << record << ".args'\n"
                        << "cat \"${1#-@}\" > '" << record << ".parms'\n"
                        << ending << "\n";
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

BinderCall callIn(const TempDir& dir) {
    BinderCall call;
    call.binderPath = binderPathFor(dir.file("opl"));  // the binder beside the program
    call.parameterFile = dir.file("parameters");
    call.deckFile = dir.file("deck");
    call.binderParameters = "MAP";
    call.pattern = dir.file("out/&M.xmi");
    call.targetPath = dir.file("out/PROGA.xmi");
    return call;
}

// Ending 5 to 20 is a verdict on the member; above 20 or by a signal the binder did not
// judge it, and that is a failure (severity 12) that ends the extract.
TEST(BinderCall, EndOfTheBinder) {
    struct Case {
        const char* ending;
        std::optional<BinderOutcome> outcome;  // none: a failure
        const char* message;  // %s: the target path (relinked) or the binder's path
    };
    const Case cases[] = {
        {"exit 0", BinderOutcome::relinked, "%s relinked, binder return code = 0"},
        {"exit 4", BinderOutcome::relinked, "%s relinked, binder return code = 4"},
        {"exit 5", BinderOutcome::failed, "relink failed, binder return code = 5"},
        {"exit 8", BinderOutcome::failed, "relink failed, binder return code = 8"},
        {"exit 20", BinderOutcome::failed, "relink failed, binder return code = 20"},
        {"exit 21", std::nullopt, "%s: exit status 00001500"},
        {"exit 255", std::nullopt, "%s: exit status 0000FF00"},
        {"kill -KILL $$", std::nullopt, "%s: exit status 00000009"},
        {"kill -SEGV $$", std::nullopt, "%s: exit status 0000000B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        TempDir dir;
        writeBinder(dir.file("obr"), dir.file("record"), c.ending);
        const BinderCall call = callIn(dir);
        const Result<BinderVerdict> result = runBinder(call);
        ASSERT_EQ(result.ok(), c.outcome.has_value());
        const std::string subject = c.outcome == BinderOutcome::relinked ? call.targetPath : dir.file("obr");
        if (c.outcome) {
            EXPECT_EQ(result.value().outcome, *c.outcome);
            EXPECT_EQ(result.value().message, formatText(c.message, subject.c_str()));
        } else {
            EXPECT_EQ(result.severity(), RC_REFUSED);
            EXPECT_EQ(result.message(), formatText(c.message, subject.c_str()));
        }
        EXPECT_EQ(readFileText(dir.file("record.args")), dir.file("obr") + "\n-@" + call.parameterFile + "\n");
    }
}

// A binder that cannot be started is never taken for one that ran: without the pipe a
// missing binder's exit 2 would read as a return code of 2, and "relinked".
TEST(BinderCall, BinderThatCannotBeStarted) {
    struct Case {
        const char* name;
        bool present;
        int error;
    };
    const Case cases[] = {{"Missing", false, ENOENT}, {"NotExecutable", true, EACCES}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.present) writeBinder(dir.file("obr"), dir.file("record"), "exit 0", 0644);
        ::testing::internal::CaptureStderr();
        const Result<BinderVerdict> result = runBinder(callIn(dir));
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(result.failed());
        EXPECT_EQ(result.severity(), RC_REFUSED);
        EXPECT_EQ(result.message(), formatText("%s: exit status %.8X", dir.file("obr").c_str(), unsigned(c.error) << 8));
        EXPECT_EQ(err, formatText("execvp(%s) failed: %s\n", dir.file("obr").c_str(), std::strerror(c.error)));
        EXPECT_FALSE(fileExists(dir.file("record.args")));
    }
}

TEST(BinderCall, ParameterFile) {
    struct Case {
        const char* name;
        bool listing;
        bool shared;
        const char* firstLine;  // %s: the listing path
    };
    const Case cases[] = {
        {"NoListing", false, false, ""},
        {"ListingPerMember", true, false, "-asa -sysprint %s\n"},
        {"SharedListing", true, true, "-asa -sysprint+ %s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeBinder(dir.file("obr"), dir.file("record"), "exit 0");
        BinderCall call = callIn(dir);
        call.binderParameters = "MAP,XREF";
        const std::string listing = dir.file(c.shared ? "all.map" : "PROGA.map");
        if (c.listing) call.listingTarget = listing;
        call.sharedListing = c.shared;
        const Result<BinderVerdict> result = runBinder(call);
        ASSERT_TRUE(result.ok()) << result.message();
        ASSERT_EQ(result.value().outcome, BinderOutcome::relinked);
        const std::string expected = formatText(c.firstLine, listing.c_str()) + "-parm MAP,XREF -syslmod " +
                                     call.pattern + "\n" + call.deckFile + "\n";
        EXPECT_EQ(readFileText(dir.file("record.parms")), expected);
        EXPECT_EQ(binderParameterText(call), expected);
    }
}

TEST(BinderCall, ParameterFileThatCannotBeWritten) {
    TempDir dir;
    writeBinder(dir.file("obr"), dir.file("record"), "exit 0");
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {dir.file("missing/parameters"), "Open of binder work file \"" + dir.file("missing/parameters") +
                                             "\" failed: " + std::strerror(ENOENT)},
        {"/dev/full", std::string("Write to binder work file \"/dev/full\" failed: ") + std::strerror(ENOSPC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        BinderCall call = callIn(dir);
        call.parameterFile = c.path;
        const Result<BinderVerdict> result = runBinder(call);
        ASSERT_TRUE(result.failed());
        EXPECT_EQ(result.severity(), RC_REFUSED);
        EXPECT_EQ(result.message(), c.message);
        EXPECT_FALSE(fileExists(dir.file("record.args")));
    }
}

// A program found through no PATH element runs its binder as plain "obr", which execvp
// looks up through PATH; the trace shows the command above level 1.
TEST(BinderCall, BinderThroughPathAndTheTraceLine) {
    TempDir dir;
    writeBinder(dir.file("obr"), dir.file("record"), "exit 0");
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", ("/nonexistent:" + dir.path() + ":" + oldPath).c_str(), 1);
    for (const std::uint32_t level : {1u, 2u}) {
        SCOPED_TRACE(level);
        BinderCall call = callIn(dir);
        call.binderPath = binderPathFor("opl");
        call.traceLevel = level;
        ::testing::internal::CaptureStdout();
        const Result<BinderVerdict> result = runBinder(call);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(result.ok() && result.value().outcome == BinderOutcome::relinked);
        EXPECT_EQ(call.binderPath, "obr");
        EXPECT_EQ(out, level > 1 ? "exec: obr -@" + call.parameterFile + "\n" : "");
        // The kernel hands a script its full path: the one execvp found.
        EXPECT_EQ(readFileText(dir.file("record.args")), dir.file("obr") + "\n-@" + call.parameterFile + "\n");
    }
    setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace opl
