/*
 * Checks the help against the program itself: the exact text and status that the help and version
 * options give, that the listed mode, type and format names each have a line, and that the example
 * lines run without error on a two-member library. The examples are read out of HELP_TEXT, so
 * changing one there changes what is run here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "frontend/command_line.h"
#include "frontend/help_text.h"
#include "pds_builder.h"
#include "program_runner.h"

namespace opl {
namespace {

using namespace fixture;

const std::string BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";

TEST(HelpText, GoesToStandardOutputWithStatusZero) {
    // Help wins wherever it stands: after -e, and even after --version.
    const std::vector<std::string> asks[] = {{"--help"}, {"-h"}, {"-e", "-h", "lib.xmi"}, {"--version", "--help"}};
    for (const auto& args : asks) {
        const RunResult r = runOpl(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.err, BANNER) << args[0];
        EXPECT_EQ(r.out, std::string(USAGE_TEXT) + HELP_TEXT) << args[0];
    }
    const RunResult version = runOpl({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, BANNER);
    EXPECT_EQ(version.out, "opl (Orvane Pelmor) 3.0.07\n");
    // Anything else keeps the parser's answer.
    const RunResult other = runOpl({"--helpme", "lib.xmi"});
    EXPECT_EQ(other.status, 16);
    EXPECT_EQ(other.err, BANNER + "Invalid command line argument: --helpme\n" + USAGE_TEXT);
    EXPECT_EQ(other.out, "");
}

// One line for every mode, type and format, each starting with its name.
TEST(HelpText, ExplainsEveryName) {
    const std::string help = HELP_TEXT;
    for (const char* name : {"-s", "-l", "-e", "text", "dump", "tos", "ibm", "convert", "delink", "relink", "f", "v",
                             "vb", "vs", "vbs", "0", "2e", "2i", "4", "4s"}) {
        // The blank on each side makes the whole name match, so the line for vb can't pass for v.
        const std::string head = "\n  " + std::string(name) + " ";
        EXPECT_NE(help.find(head), std::string::npos) << name;
    }
    for (const char* word : {"&M", "&m", "&D", "CODEPAGE_ASCII", "CODEPAGE_EBCDIC", "-defaults"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// The examples are commands that run as they stand, with nothing on standard input.
TEST(HelpText, ExamplesRun) {
    TempDir dir;
    PdsSpec pds = pdsSpec();
    pds.members = {textMember("ALPHA", {"A1", "A2"}), textMember("BETA", {"B1"})};
    ASSERT_TRUE(writeFile(dir.file("lib.xmi"), buildPdsXmit(pds)));
    std::filesystem::create_directory(dir.file("out"));
    std::istringstream help(HELP_TEXT);
    std::size_t examples = 0;
    for (std::string line; std::getline(help, line);) {
        if (line.rfind("  opl ", 0) != 0) continue;
        ++examples;
        std::vector<std::string> args;
        // Six characters drop the indent and the program name. A word loses its quotes only when
        // they surround it, so an example with a blank inside quotes would be split.
        std::istringstream words(line.substr(6));
        for (std::string w; words >> w;) {
            if (w.size() >= 2 && w.front() == '\'' && w.back() == '\'') w = w.substr(1, w.size() - 2);
            args.push_back(w);
        }
        RunSettings settings;
        settings.inputSource = InputSource::devNull;
        settings.workingDirectory = dir.path();
        const RunResult r = runOpl(args, settings);
        EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
        EXPECT_EQ(r.err, BANNER) << line;
    }
    EXPECT_EQ(examples, 4u);  // the last writes nothing new: its files exist and are kept
    // Two members with two extensions make four files, named in lower case; an extra or missing
    // file fails too.
    EXPECT_EQ(listDirectory(dir.file("out")),
              (std::vector<std::string>{"alpha.bin", "alpha.txt", "beta.bin", "beta.txt"}));
}

}  // namespace
}  // namespace opl
