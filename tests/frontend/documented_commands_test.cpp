/*
 * Runs command lines the way the documentation prints them. One test builds its own nested file;
 * the other two pull commands out of the README and a man page, put sample libraries in place of
 * the file names, and skip when the samples are absent. Lines are split by words(), and the runs
 * get the null device as input, so a question meets end of input and can't hang the test. Commands
 * of one document share a folder and run in their printed order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "pds_builder.h"
#include "program_runner.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

const std::string BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";

// The words of a command line as the shell would split it (single quotes only).
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    // any tells an empty quoted word from no word at all: '' yields an empty argument, while two
    // blanks in a row yield nothing.
    bool quoted = false, any = false;
    for (const char c : line) {
        if (c == '\'') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) out.push_back(word);
    return out;
}

// A transmitted file sent inside another, as the 80-byte records of a member, comes out as it was.
TEST(DocumentedCommands, NestedTransmittedFileComesOutByteForByte) {
    XmitSpec inner;
    inner.dataSets.push_back(sequentialDataSet("INNER.DATA", RECFM_F | RECFM_B, 80, 3200, {"HELLO", "WORLD"}));
    const Bytes innerBytes = buildXmit(inner);
    // The loop below copies 80 bytes at each step, so a length that isn't a multiple of 80 would
    // read past the end.
    ASSERT_EQ(innerBytes.size() % 80, 0u);
    PdsSpec outer = pdsSpec("USER1.XMIT");
    PdsMember member;
    member.name = "INNER";
    for (std::size_t at = 0; at < innerBytes.size(); at += 80)
        member.records.emplace_back(innerBytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    innerBytes.begin() + static_cast<std::ptrdiff_t>(at + 80));
    outer.members = {member};
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("outer.xmi"), buildPdsXmit(outer)));
    std::filesystem::create_directory(dir.file("out"));
    RunSettings settings;
    settings.inputSource = InputSource::devNull;
    settings.workingDirectory = dir.path();
    // The quotes are dropped by words(), and &m gives the member name in lower case, so INNER
    // lands in out/inner.xmi.
    const RunResult r = runOpl(words("-e -type ibm -m INNER -out 'out/&m.xmi' outer.xmi"), settings);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileText(dir.file("out/inner.xmi")), std::string(innerBytes.begin(), innerBytes.end()));
    // Reading the extracted file back shows that it still stands as a transmitted file of its own.
    const RunResult summary = runOpl({"-s", "out/inner.xmi"}, settings);
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(summary.out.find("DSN:       INNER.DATA\n"), std::string::npos) << summary.out;
}

// Every command of the README's list, one per type, runs without a question.
TEST(DocumentedCommands, OnePerTypeRunsUnattended) {
    const std::string jcl = samplePath("pds-jcl.xmi"), loadlib = samplePath("loadlib-rpf.xmi");
    if (jcl.empty() || loadlib.empty()) GTEST_SKIP() << "samples not present";
    std::istringstream readme(readFileText(std::string(OPL_SOURCE_DIR) + "/README.md"));
    std::vector<std::string> commands;
    bool inList = false, inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        // A level-three heading opens or closes the list, and a fence inside it toggles the block.
        // A trailing remark is cut at " #": opl -s lib.xmi # x gives opl -s lib.xmi. Without one,
        // find returns npos and the whole line is kept.
        if (line.rfind("### ", 0) == 0) inList = line == "### One command per type";
        else if (inList && line.rfind("```", 0) == 0) inBlock = !inBlock;
        else if (inList && inBlock && line.rfind("opl ", 0) == 0) commands.push_back(line.substr(0, line.find(" #")));
    }
    // Without this, a changed heading would leave the list empty and the loop would pass having
    // run nothing.
    ASSERT_FALSE(commands.empty());
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    XmitSpec seq;
    seq.dataSets.push_back(sequentialDataSet("A.B", RECFM_F | RECFM_B, 80, 3200, {"ONE", "TWO"}));
    ASSERT_TRUE(writeFile(dir.file("seq.xmi"), buildXmit(seq)));
    RunSettings settings;
    settings.inputSource = InputSource::devNull;
    settings.workingDirectory = dir.path();
    for (const std::string& command : commands) {
        std::vector<std::string> args = words(command);
        args.erase(args.begin());
        for (std::string& a : args) {
            // Only whole words are replaced; seq.xmi stays as it is, since that file was written
            // to the working folder.
            if (a == "lib.xmi") a = jcl;
            else if (a == "loadlib.xmi") a = loadlib;
        }
        const RunResult r = runOpl(args, settings);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
        // Standard error must hold the banner and nothing else, so a warning fails the test even
        // with status 0.
        EXPECT_EQ(r.err, BANNER) << command;
        EXPECT_EQ(r.out.find('?'), std::string::npos) << command << "\n" << r.out;
    }
}

// The EXAMPLE of the obr man page runs as it stands, on a real load library.
TEST(DocumentedCommands, ObrManPageExampleRuns) {
    const std::string loadlib = samplePath("loadlib-rpf.xmi");
    if (loadlib.empty()) GTEST_SKIP() << "samples not present";
    std::istringstream page(readFileText(std::string(OPL_SOURCE_DIR) + "/docs/obr.1"));
    std::vector<std::string> commands;
    bool inExample = false, inBlock = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".SH", 0) == 0) inExample = line == ".SH EXAMPLE";
        else if (inExample && (line == ".nf" || line == ".fi")) inBlock = line == ".nf";
        else if (inExample && inBlock) {
            // The page writes a hyphen as \-; erasing the backslash turns \-e into -e, and the
            // loop ends when no such pair is left.
            for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
            commands.push_back(line);
        }
    }
    ASSERT_EQ(commands.size(), 2u);
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    RunSettings settings;
    settings.inputSource = InputSource::devNull;
    settings.workingDirectory = dir.path();
    for (const std::string& command : commands) {
        std::vector<std::string> args = words(command);
        const std::string program = args.front();
        args.erase(args.begin());
        for (std::string& a : args)
            if (a == "lib.xmi") a = loadlib;
        const RunResult r = program == "obr" ? runObr(args, settings) : runOpl(args, settings);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/RPFARCH.xmi")));
}

}  // namespace
}  // namespace opl
