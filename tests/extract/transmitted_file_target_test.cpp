// A target that is the transmitted file itself (by its path, a symbolic link or a hard
// link) is refused before anything is written, so the input is never destroyed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "pds_builder.h"
#include "program_runner.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

// Runs the program with an output path that leads back to its own input, then compares the exit
// status, the messages and the bytes of the input. Both tests loop over VIAS and let linkTo create
// the alias. For a sequential data set the whole extract must fail, while for a library just the
// member concerned is passed over. Standard error starts with this banner, so the exact comparison
// includes it.
const char* const BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";

// A symbolic link has to be followed to reach the input, and a hard link is a second name for the
// same inode, so comparing path strings would recognise neither.
enum class Via { path, symbolicLink, hardLink };

// The name under which `target` reaches `input`.
std::string linkTo(const TempDir& dir, const std::string& input, const std::string& name, Via via) {
    // The input's own path needs no alias; name is ignored and nothing is created.
    if (via == Via::path) return input;
    const std::string link = dir.file(name);
    const int made = via == Via::symbolicLink ? ::symlink(input.c_str(), link.c_str()) : ::link(input.c_str(), link.c_str());
    EXPECT_EQ(made, 0);
    return link;
}

struct TargetCase {
    const char* name;
    Via via;
};
const TargetCase VIAS[] = {{"path", Via::path}, {"symbolicLink", Via::symbolicLink}, {"hardLink", Via::hardLink}};

TEST(TransmittedFileTarget, SequentialExtractIsRefusedAndTheInputKept) {
    for (const TargetCase& c : VIAS) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        XmitSpec spec;
        spec.dataSets = {sequentialDataSet("USER1.SEQ", RECFM_F | RECFM_B, 80, 800, {"LINE ONE", "LINE TWO"})};
        const Bytes bytes = buildXmit(spec);
        const std::string input = dir.file("victim.xmi");
        ASSERT_TRUE(writeFile(input, bytes));
        const std::string target = linkTo(dir, input, "alias.out", c.via);
        // Replacing is allowed here, so the refusal cannot come from the rule that keeps existing
        // files.
        const RunResult r = runOpl({"-e", "-type", "text", "-lrecl", "0", "-strip", "-tabs", "0", "-unix",
                                    "-replace", "-out", target, input});
        EXPECT_EQ(r.status, 12) << r.err;
        EXPECT_EQ(r.err, std::string(BANNER) + target + ": target is the transmitted file\n");
        EXPECT_EQ(readFileText(input), std::string(bytes.begin(), bytes.end()));
    }
}

TEST(TransmittedFileTarget, MemberIsSkippedAndTheOthersWritten) {
    for (const TargetCase& c : VIAS) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PdsSpec pds = pdsSpec("USER1.PDS");
        pds.members = {textMember("KEEP", {"KEPT"}), textMember("VICTIM", {"OVERWRITE"})};
        const Bytes bytes = buildPdsXmit(pds);
        const std::string input = dir.file("victim");
        ASSERT_TRUE(writeFile(input, bytes));
        // The pattern &m turns member VICTIM into the file "victim" of the folder.
        std::string folder = dir.path();
        // Without a link, the folder is the one that already holds the input under the name
        // victim. An alias of that name would collide with it there, so the link cases use a
        // folder of their own.
        if (c.via != Via::path) {
            folder = dir.file("out");
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            linkTo(dir, input, "out/victim", c.via);
        }
        const RunResult r = runOpl({"-e", "-all", "-type", "text", "-lrecl", "0", "-strip", "-tabs", "0", "-unix",
                                    "-replace", "-out", folder + "/&m", input});
        EXPECT_EQ(r.status, 4) << r.err;  // a member refused: no full success
        EXPECT_NE(r.out.find(folder + "/victim member VICTIM: target is the transmitted file\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Files skipped:  1\n"), std::string::npos) << r.out;
        // The member before the refused one must still be written in full.
        EXPECT_EQ(readFileText(folder + "/keep"), "KEPT\n");
        EXPECT_EQ(readFileText(input), std::string(bytes.begin(), bytes.end()));
    }
}

}  // namespace
}  // namespace opl
