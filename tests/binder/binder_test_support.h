#pragma once
// Binds decks from the deck builder in memory, for the tests of the binder's passes.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "binder/binder_parms.h"
#include "binder/binder_run.h"
#include "binder/card_source.h"
#include "binder/deck_reader.h"
#include "codepage/translation_tables.h"
#include "deck_builder.h"
#include "line_collector.h"
#include "load_library_reader.h"
#include "loadmod/delink.h"
#include "program_runner.h"

namespace opl::obr::testing {

// A real module of the samples' load library loadlib-rpf.xmi, with the cards delink makes
// of it.
struct DelinkedSample {
    LoadModule module;
    std::vector<std::string> cards;
};

// Nothing, with `problem` empty, when ../shared is absent (the caller skips); nothing
// with the problem when the module cannot be read or delinked.
inline std::optional<DelinkedSample> delinkSampleModule(const std::string& name, std::string& problem) {
    const std::string sample = fixture::samplePath("loadlib-rpf.xmi");
    if (sample.empty()) return std::nullopt;
    const std::vector<fixture::ReadModule> modules = fixture::readLoadLibrary(sample, problem);
    if (!problem.empty()) return std::nullopt;
    const auto found = std::find_if(modules.begin(), modules.end(), [&](const fixture::ReadModule& m) { return m.name == name; });
    if (found == modules.end()) {
        problem = name + " is not in " + sample;
        return std::nullopt;
    }
    DelinkedSample delinked{found->module, {}};
    LoadModule work = found->module;
    fixture::LineCollector cards;
    if (Status made = delinkLoadModule(defaultTranslationTables(), work, name, cards); made.failed()) {
        problem = made.message();
        return std::nullopt;
    }
    delinked.cards = std::move(cards.lines);
    return delinked;
}

// 2024-02-01 12:34:56 UTC: a fixed date for the IDR.
inline constexpr std::time_t BIND_TIME = 1706790896;

inline BoundModule bindDeck(const fixture::Bytes& deck, const std::string& parm = "") {
    CardSource source(deck);
    DeckReader reader(source);
    BoundModule bound;
    (void)bindNextModule(reader, parseBinderParms(parm), BIND_TIME, bound);
    return bound;
}

// True when some message of the module contains `text`.
inline bool hasMessage(const BoundModule& bound, const std::string& text) {
    for (const Diagnostic& m : bound.diagnostics.messages())
        if (m.text.find(text) != std::string::npos) return true;
    return false;
}

inline std::string allMessages(const BoundModule& bound) {
    std::string text;
    for (const Diagnostic& m : bound.diagnostics.messages()) text += m.text + "\n";
    return text;
}

// The CESD entry of that name and type, or null.
inline const CesdEntry* findEntry(const LoadModule& module, const std::string& name, std::uint8_t type) {
    const fixture::Bytes n = fixture::ebcdicPadded(name, 8);
    for (const CesdEntry& e : module.cesd)
        if (e.type() == type && std::equal(n.begin(), n.end(), e.raw.begin())) return &e;
    return nullptr;
}

inline std::uint32_t textWord(const LoadModule& module, std::uint32_t at, int width = 4) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | module.text.at(at + i);
    return v;
}

}  // namespace opl::obr::testing
