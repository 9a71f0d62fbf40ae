// Every module of the real load library, delinked and bound again: the same module comes
// back, but for the differences stated below.
#include <gtest/gtest.h>

#include "codepage/translation_tables.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "binder_test_support.h"
#include "line_collector.h"
#include "load_library_reader.h"
#include "module_comparison.h"
#include "loadmod/delink.h"
#include "loadmod/load_module_attributes.h"
#include "loadmod/load_module_reader.h"
#include "loadmod/load_module_writer.h"
#include "program_runner.h"

namespace opl::obr {
namespace {

using namespace fixture;

LoadModule readBack(const LoadModule& bound) {
    Result<LoadModuleImage> image = writeLoadModuleRecords(bound, 6144);
    if (image.failed()) {
        ADD_FAILURE() << image.message();
        return {};
    }
    std::vector<MemberEntry> directory{image.value().entry};
    directory.insert(directory.end(), image.value().aliasEntries.begin(), image.value().aliasEntries.end());
    Result<LoadModuleReader> reader = LoadModuleReader::start(image.value().entry, "OBR.LOAD");
    for (const auto& record : image.value().records)
        if (Status s = reader.value().addRecord(ByteView(record.data(), record.size())); s.failed()) ADD_FAILURE() << s.message();
    Result<LoadModule> module = reader.value().finish(directory);
    if (module.failed()) {
        ADD_FAILURE() << module.message();
        return {};
    }
    return std::move(module).value();
}

TEST(RoundTrip, EveryModuleOfTheRealLoadLibrary) {
    const std::string sample = samplePath("loadlib-rpf.xmi");
    if (sample.empty()) GTEST_SKIP() << "../shared/samples is not there";
    std::string error;
    const std::vector<ReadModule> originals = readLoadLibrary(sample, error);
    ASSERT_EQ(error, "");
    ASSERT_GT(originals.size(), 40u);
    for (const ReadModule& original : originals) {
        SCOPED_TRACE(original.name);
        LoadModule work = original.module;  // delink relocates in place
        LineCollector deck;
        const Status delinked = delinkLoadModule(defaultTranslationTables(), work, original.name, deck);
        ASSERT_TRUE(delinked.ok()) << delinked.message();
        Bytes cards;
        for (const std::string& card : deck.lines) cards.insert(cards.end(), card.begin(), card.end());
        // A module that kept references unresolved was linked with NCAL, which the deck
        // cannot say: it is bound with NCAL again, and that is a warning.
        bool unresolvedStrong = false;
        for (const CesdEntry& e : original.module.cesd) unresolvedStrong = unresolvedStrong || e.type() == CESD_ER;
        const BoundModule bound = testing::bindDeck(cards, unresolvedStrong ? "NCAL" : "");
        ASSERT_TRUE(bound.complete) << testing::allMessages(bound);
        EXPECT_EQ(bound.name, original.name);
        EXPECT_EQ(bound.diagnostics.highest(), unresolvedStrong ? RC_WARNING : RC_OK) << testing::allMessages(bound);
        compareModules(original.module, readBack(bound.module));
    }
}

}  // namespace
}  // namespace opl::obr
