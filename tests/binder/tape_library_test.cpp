// obr's -lib DDNAME=PATH takes a load library unloaded to a tape image as it takes a
// transmitted one.
#include <gtest/gtest.h>

#include "binder_test_support.h"
#include "deck_builder.h"
#include "load_library_reader.h"
#include "load_module_builder.h"
#include "program_runner.h"
#include "tape_builder.h"

namespace opl::obr {
namespace {

using namespace fixture;
using testing::findEntry;

// SUB travels from a load library on tape through obr into a new module. Its text is all X'5A' and
// MAIN's is all zero, so the bytes read back show which section they came from.
TEST(TapeLibrary, IncludeTakesAModuleFromAnUnloadOnTape) {
    PdsSpec lib = loadLibrarySpec("USER1.TAPE.LOAD");
    LoadModuleSpec sub;
    sub.cesd = {sdEntry("SUB", 0, 0x10)};
    sub.text = {{0, Bytes(16, 0x5A)}};
    lib.members = {loadModuleMember("SUB", loadModuleRecords(sub), moduleStats(sub))};
    TapeSpec tape;
    // The library behind a sequential file, as a tape often has it.
    tape.files = {tapeFile("USER1.README", "FB", 80, 800, {ebcdicPadded("A LIBRARY FOLLOWS", 80)}),
                  unloadTapeFile(lib, 6144)};
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("lib.aws"), buildAwsTape(tape)));
    DeckBuilder main;
    // ESD numbers count from 1, making MAIN 1 and SUB 2. The RLD item below thus asks for the
    // address of SUB in the word at offset 0 of MAIN.
    main.esd(1, {sd("MAIN", 0, 8), er("SUB")});
    main.txt(1, 0, Bytes(8, 0));
    main.rld({{2, 1, 0x1C, 0}});
    main.end();
    main.statement(" INCLUDE LIB(SUB)").statement(" NAME MAIN");
    ASSERT_TRUE(writeFile(dir.file("main.obj"), main.bytes()));

    // The DDNAME LIB ties the -lib option to the INCLUDE statement in the deck.
    const RunResult r = runObr({"-lib", "LIB=" + dir.file("lib.aws"), "-sysprint", dir.file("out.lst"), "-syslmod",
                                dir.file("out.xmi"), dir.file("main.obj")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string error;
    std::vector<ReadModule> modules = readLoadLibrary(dir.file("out.xmi"), error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(modules.size(), 1u);
    // Looking for an SD entry matters: a SUB left unresolved would not be one.
    const CesdEntry* included = findEntry(modules[0].module, "SUB", CESD_SD);
    ASSERT_NE(included, nullptr);
    EXPECT_EQ(modules[0].module.text.at(included->address), 0x5A);
    // This word was zero in the deck, so a nonzero address here was put in by relocation.
    EXPECT_EQ(testing::textWord(modules[0].module, 0), included->address);
}

}  // namespace
}  // namespace opl::obr
