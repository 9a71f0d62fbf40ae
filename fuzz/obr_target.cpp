// Fuzz target: bind any card stream as obr does (MAP and XREF listed), then hand what it
// built to the writer of load module records and read that back. Rules: nothing crashes;
// a module the binder calls complete has its text, sections and RLD items inside its
// size; what the writer accepts the reader reads.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "binder/binder_listing.h"
#include "binder/binder_run.h"
#include "binder/card_source.h"
#include "binder/deck_reader.h"
#include "fuzz_workspace.h"
#include "loadmod/load_module_reader.h"
#include "loadmod/load_module_writer.h"

namespace {

constexpr int MAX_MODULES = 8;

void check(const opl::obr::BoundModule& bound) {
    using namespace opl;
    const LoadModule& m = bound.module;
    if (m.text.size() != m.attributes.moduleSize) fuzz::finding("text size differs from the module size");
    for (const CesdEntry& e : m.cesd) {
        if (isSectionType(e.type()) && std::uint64_t{e.address} + e.length > m.attributes.moduleSize)
            fuzz::finding("section beyond the module size");
        for (const RldItem& item : e.rld)
            if (item.address() < e.address || item.address() >= e.address + e.length)
                fuzz::finding("RLD item outside its section");
    }
    obr::Listing listing(true);
    listModuleMap(listing, bound.decks, m);
    listCrossReference(listing, m);

    Result<LoadModuleImage> image = writeLoadModuleRecords(m, 6144);
    if (image.failed()) return;  // e.g. a module without text, which a load module cannot be
    Result<LoadModuleReader> reader = LoadModuleReader::start(image.value().entry, "FUZZ.LOAD");
    if (reader.failed()) fuzz::finding("reader refuses the writer's directory entry", reader.message());
    for (const auto& record : image.value().records) {
        const Status s = reader.value().addRecord(ByteView(record.data(), record.size()));
        if (s.failed()) fuzz::finding("reader refuses the writer's record", s.message());
    }
    Result<LoadModule> back = reader.value().finish({image.value().entry});
    if (back.failed()) fuzz::finding("reader cannot finish the writer's module", back.message());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace opl;
    fuzz::setUpProcess();
    obr::CardSource source(std::vector<std::uint8_t>(data, data + size));
    obr::DeckReader reader(source);
    const obr::BinderParms parms = obr::parseBinderParms("MAP,XREF,LET");
    for (int i = 0; i < MAX_MODULES; ++i) {
        obr::BoundModule bound;
        if (!obr::bindNextModule(reader, parms, 0, bound)) break;
        if (bound.complete && !bound.built) fuzz::finding("a complete module without a model");
        if (bound.built && bound.complete) check(bound);
    }
    return 0;
}
