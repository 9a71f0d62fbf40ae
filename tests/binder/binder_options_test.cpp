/*
 * Checks how argument lists and PARM text turn into option records, without binding a deck. Four
 * tests hand vectors of strings to parseBinderOptions and look at the parsed value or at the
 * refusal; one of them sends its options through a parameter file on disk. The last two call
 * parseBinderParms, which returns a plain record, so words it cannot use are expected in lists
 * instead of as a failure. The tests share no state, and most run a table of rows.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "binder/binder_options.h"
#include "binder/binder_parms.h"
#include "program_runner.h"
#include "xmit_builder.h"

namespace opl::obr {
namespace {

// One parameter file's text and the options expected from it. An option the text leaves out is
// expected as an empty string or false.
struct ParameterFileCase {
    const char* lines;
    bool asa;
    const char* sysprint;
    bool append;
    const char* parm;
    const char* syslmod;
    const char* input;
};

// The file is read by lines, with the input path alone on the last one. A plus sign right after
// -sysprint asks for appending, and the same option without it does not. In "-parm  -syslmod" the
// two blanks enclose an empty value, so -syslmod must not be taken for the PARM list. Paths keep
// their inner blanks, and the carriage return of a CR LF line end must not stick to a value:
// "x\r\n" gives "x".
TEST(BinderOptions, ParameterFileAsRelinkWritesIt) {
    const ParameterFileCase cases[] = {
        {"-asa -sysprint+ /tmp/all.map\n-parm MAP,XREF -syslmod out/&M.xmi\n/tmp/work1\n", true, "/tmp/all.map", true,
         "MAP,XREF", "out/&M.xmi", "/tmp/work1"},
        {"-asa -sysprint /tmp/lst/mod.lst\n-parm LET -syslmod /o/&m\n/tmp/w\n", true, "/tmp/lst/mod.lst", false, "LET",
         "/o/&m", "/tmp/w"},
        // No listing, an empty PARM list, and paths with blanks.
        {"-parm  -syslmod /my dir/&M.xmi\n/tmp/work file\n", false, "", false, "", "/my dir/&M.xmi", "/tmp/work file"},
        {"-parm NCAL -syslmod x\r\ndeck.obj\r\n", false, "", false, "NCAL", "x", "deck.obj"},
    };
    fixture::TempDir dir;
    for (const ParameterFileCase& c : cases) {
        SCOPED_TRACE(c.lines);
        // The rows share one file name, so each write has to replace the text of the row before.
        const std::string path = dir.file("parms");
        ASSERT_TRUE(fixture::writeFile(path, fixture::Bytes(c.lines, c.lines + std::strlen(c.lines))));
        // The path follows -@ in the same argument, and the file alone supplies what a valid call
        // needs.
        const Result<BinderOptions> parsed = parseBinderOptions({"-@" + path});
        ASSERT_TRUE(parsed.ok()) << parsed.message();
        const BinderOptions& o = parsed.value();
        EXPECT_EQ(o.asa, c.asa);
        EXPECT_EQ(o.sysprint, c.sysprint);
        EXPECT_EQ(o.sysprintAppend, c.append);
        EXPECT_EQ(o.parm, c.parm);
        EXPECT_EQ(o.syslmod, c.syslmod);
        // This has to hold before inputs[0] is read. An input path split at its blank would show
        // here as two inputs.
        ASSERT_EQ(o.inputs.size(), 1u);
        EXPECT_EQ(o.inputs[0], c.input);
    }
}

// Covers the defaults, the folding of the data set name to upper case, and the refusals. A name is
// made of qualifiers of at most 8 characters joined by periods; a leading digit, an empty
// qualifier or a blank refuses it. The block size is one of three fixed values, so 32761 fails
// although 32760 passes.
TEST(BinderOptions, LibraryNameAndBlockSize) {
    const Result<BinderOptions> defaults = parseBinderOptions({"-syslmod", "lib.xmi", "a.obj"});
    ASSERT_TRUE(defaults.ok()) << defaults.message();
    EXPECT_EQ(defaults.value().dsn, "OBR.LOAD");
    EXPECT_EQ(defaults.value().blksize, 6144u);
    // A null dsn marks a row that must be refused; its blksize is then not looked at, and message
    // is a part of the text expected in the refusal.
    struct Case {
        std::vector<std::string> args;
        const char* dsn;        // null: refused
        std::uint32_t blksize;
        const char* message;
    };
    // The last two rows sit on both sides of the length limit: five qualifiers of 8 and four
    // periods make 44 characters, which is accepted, and ".F" brings the name to 46, which is not.
    const std::vector<Case> cases = {
        {{"-dsn", "user.cross.load", "-blksize", "18432"}, "USER.CROSS.LOAD", 18432, ""},
        {{"-dsn", "A#1.$B-2.@", "-blksize", "32760"}, "A#1.$B-2.@", 32760, ""},
        {{"-blksize", "6144"}, "OBR.LOAD", 6144, ""},
        {{"-blksize", "4096"}, nullptr, 0, "option -blksize takes 6144, 18432 or 32760, not 4096"},
        {{"-blksize", "32761"}, nullptr, 0, "option -blksize takes"},
        {{"-dsn", "TOOLONGQUA.LOAD"}, nullptr, 0, "option -dsn needs a data set name, not \"TOOLONGQUA.LOAD\""},
        {{"-dsn", "1ST.LOAD"}, nullptr, 0, "option -dsn needs a data set name"},
        {{"-dsn", "A..B"}, nullptr, 0, "option -dsn needs a data set name"},
        {{"-dsn", "A.B."}, nullptr, 0, "option -dsn needs a data set name"},
        {{"-dsn", "A.B C"}, nullptr, 0, "option -dsn needs a data set name"},
        {{"-dsn", "AAAAAAAA.BBBBBBBB.CCCCCCCC.DDDDDDDD.EEEEEEEE"}, "AAAAAAAA.BBBBBBBB.CCCCCCCC.DDDDDDDD.EEEEEEEE", 6144, ""},
        {{"-dsn", "AAAAAAAA.BBBBBBBB.CCCCCCCC.DDDDDDDD.EEEEEEEE.F"}, nullptr, 0, "option -dsn needs"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The output and the input are added to each row, so the option under test is the only
        // thing that can refuse it. They go at the end, which keeps args[1] the row's own value
        // for the trace.
        args.insert(args.end(), {"-syslmod", "lib.xmi", "a.obj"});
        SCOPED_TRACE(args[1]);
        const Result<BinderOptions> parsed = parseBinderOptions(args);
        if (c.dsn == nullptr) {
            ASSERT_TRUE(parsed.failed());
            EXPECT_NE(parsed.message().find(c.message), std::string::npos) << parsed.message();
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << parsed.message();
        EXPECT_EQ(parsed.value().dsn, c.dsn);
        EXPECT_EQ(parsed.value().blksize, c.blksize);
    }
}

// Both options may be repeated and mixed. -lib collects pairs of DDNAME and path, -syslib a list
// of paths, each in the order given, since that order decides which library is searched first.
TEST(BinderOptions, LibrariesForIncludeAndTheCall) {
    const Result<BinderOptions> parsed = parseBinderOptions(
        {"-lib", "objs=/a/decks", "-syslib", "/b/sys.xmi", "-lib", "LOAD=/c/lib.xmi", "-syslib", "/d", "-syslmod", "x", "a.obj"});
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    using Library = std::pair<std::string, std::string>;
    // The DDNAME is folded to upper case, "objs" to "OBJS", while the path keeps its case.
    EXPECT_EQ(parsed.value().libraries, (std::vector<Library>{{"OBJS", "/a/decks"}, {"LOAD", "/c/lib.xmi"}}));
    EXPECT_EQ(parsed.value().syslib, (std::vector<std::string>{"/b/sys.xmi", "/d"}));
    // The DDNAME and the path must both be there, and the DDNAME has at most 8 characters and no
    // leading digit; TOOLONGDD has 9. Duplicates are found after folding, so "A" and "a" clash.
    const std::vector<std::pair<std::vector<std::string>, std::string>> faulty = {
        {{"-lib", "/a/decks"}, "option -lib needs DDNAME=PATH, not \"/a/decks\""},
        {{"-lib", "OBJ="}, "option -lib needs DDNAME=PATH"},
        {{"-lib", "=/a"}, "option -lib needs DDNAME=PATH"},
        {{"-lib", "TOOLONGDD=/a"}, "option -lib needs DDNAME=PATH"},
        {{"-lib", "1DD=/a"}, "option -lib needs DDNAME=PATH"},
        {{"-lib", "A=/a", "-lib", "a=/b"}, "option -lib gives A twice"},
        {{"-syslib", ""}, "option -syslib needs a value"},
    };
    for (const auto& [args, message] : faulty) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-syslmod", "x", "a.obj"});
        SCOPED_TRACE(args[1]);
        const Result<BinderOptions> r = parseBinderOptions(all);
        ASSERT_TRUE(r.failed());
        EXPECT_NE(r.message().find(message), std::string::npos) << r.message();
    }
}

// Options given directly, with more than one input. The inputs must keep their order, and a plain
// -sysprint must leave the append flag off.
TEST(BinderOptions, CommandLine) {
    const Result<BinderOptions> parsed =
        parseBinderOptions({"-parm", "MAP", "-sysprint", "out.map", "-syslmod", "out/&M.xmi", "a.obj", "b.obj"});
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed.value().parm, "MAP");
    EXPECT_EQ(parsed.value().sysprint, "out.map");
    EXPECT_FALSE(parsed.value().sysprintAppend);
    EXPECT_EQ(parsed.value().inputs, (std::vector<std::string>{"a.obj", "b.obj"}));

    // The -bogus row carries an output and an input as well, so only the unknown option can refuse
    // it.
    const std::vector<std::vector<std::string>> faulty = {
        {"-syslmod", "x"},                       // no input
        {"deck.obj"},                            // no output pattern
        {"-syslmod"},                            // option without value
        {"-bogus", "-syslmod", "x", "d"},        // unknown option
        {"-@/nonexistent/parameter/file"},       // unreadable parameter file
    };
    for (const auto& args : faulty) {
        const Result<BinderOptions> r = parseBinderOptions(args);
        // EXPECT with a separate test, not ASSERT, lets the other rows run after a failure; the
        // severity is read only from a result that did fail.
        EXPECT_TRUE(r.failed()) << args[0];
        if (r.failed()) {
            EXPECT_EQ(r.severity(), RC_REFUSED);
        }
    }
}

// Quotes or parentheses around the whole list are dropped, case does not matter, and a later NOMAP
// takes MAP back. The comma inside SIZE=(100K,20K) does not split the word, so that row leaves
// FROB as its one unknown word. LIST is accepted alone, but LIST=YES is unknown.
TEST(BinderParms, Words) {
    struct Case {
        const char* parm;
        bool map, xref, ncal, let;
        std::vector<std::string> unknown;
    } cases[] = {
        {"", false, false, false, false, {}},
        {"MAP,XREF", true, true, false, false, {}},
        {"'map,let'", true, false, false, true, {}},
        {"(NCAL, LIST)", false, false, true, false, {}},
        {"MAP,NOMAP,FROB,SIZE=(100K,20K)", false, false, false, false, {"FROB"}},
        {"XREF,LIST=YES", false, true, false, false, {"LIST=YES"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parm);
        const BinderParms p = parseBinderParms(c.parm);
        EXPECT_EQ(p.map, c.map);
        EXPECT_EQ(p.xref, c.xref);
        EXPECT_EQ(p.ncal, c.ncal);
        EXPECT_EQ(p.let, c.let);
        EXPECT_EQ(p.unknown, c.unknown);
    }
}

// Stronger attributes bring the weaker ones with them: RENT also sets reusable, and REFR sets
// reentrant and reusable too. The modes are checked as codes, not as the numbers typed: AMODE=31
// gives 2 and ANY gives 3, while RMODE=24 gives 0 and ANY gives 1.
TEST(BinderParms, AttributeWords) {
    struct Case {
        const char* parm;
        bool rent, reus, refr, ne, ol, test;
        int ac;     // -1: not given
        int amode;  // -1: not given
        int rmodeAny;  // -1: not given
        std::vector<std::string> invalid;
    } cases[] = {
        {"RENT", true, true, false, false, false, false, -1, -1, -1, {}},
        {"REUS", false, true, false, false, false, false, -1, -1, -1, {}},
        {"REFR,NE", true, true, true, true, false, false, -1, -1, -1, {}},
        {"OL,TEST,XCAL,SIZE", false, false, false, false, true, true, -1, -1, -1, {}},
        {"REUS=RENT", true, true, false, false, false, false, -1, -1, -1, {}},
        {"AC=1,AMODE=31,RMODE=ANY", false, false, false, false, false, false, 1, 2, 1, {}},
        {"amode=any,rmode=24", false, false, false, false, false, false, -1, 3, 0, {}},
        {"AMODE=24,AMODE=64", false, false, false, false, false, false, -1, 1, -1, {}},
        {"AC=256,AMODE=48,RMODE=31,REUS=ALL", false, false, false, false, false, false, -1, -1, -1,
         {"AC=256", "AMODE=48", "RMODE=31", "REUS=ALL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parm);
        const BinderParms p = parseBinderParms(c.parm);
        EXPECT_EQ(p.reentrant, c.rent);
        EXPECT_EQ(p.reusable, c.reus);
        EXPECT_EQ(p.refreshable, c.refr);
        EXPECT_EQ(p.notExecutable, c.ne);
        EXPECT_EQ(p.onlyLoadable, c.ol);
        EXPECT_EQ(p.test, c.test);
        // Absent and zero must stay apart: rmode=24 yields 0, a missing RMODE yields -1. A refused
        // value leaves its option absent, so AC=256 is expected as -1 here and as text in the
        // invalid list.
        EXPECT_EQ(p.authorizationCode ? int{*p.authorizationCode} : -1, c.ac);
        EXPECT_EQ(p.amode ? int{*p.amode} : -1, c.amode);
        EXPECT_EQ(p.rmodeAny ? int{*p.rmodeAny} : -1, c.rmodeAny);
        EXPECT_EQ(p.invalid, c.invalid);
        // A known word with a bad value belongs in invalid and must not turn up here as well. XCAL
        // and SIZE are accepted without a trace in either list.
        EXPECT_TRUE(p.unknown.empty());
    }
}

}  // namespace
}  // namespace opl::obr
