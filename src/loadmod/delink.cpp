#include "loadmod/delink.h"

#include "loadmod/binder_statements.h"
#include "loadmod/deck_forming.h"
#include "loadmod/delink_checks.h"
#include "loadmod/sym_distribution.h"

namespace opl {

Result<PreparedDelink> prepareDelink(const TranslationTables& tables, LoadModule& module, const std::string& memberName) {
    if (!module.symData.empty()) distributeSymCards(module);
    if (Status s = checkDelinkInput(module); s.failed()) return s.failureValue();
    PreparedDelink prepared;
    Result<std::optional<Card>> options = optionsStatement(tables, module.attributes);
    if (options.failed()) return options.failureValue();
    prepared.options = options.value();
    Result<DelinkPlan> plan = formDecks(module);
    if (plan.failed()) return plan.failureValue();
    prepared.plan = std::move(plan).value();
    Result<std::vector<Card>> statements = closingStatements(tables, module, memberName, prepared.plan.entryOnEndCard);
    if (statements.failed()) return statements.failureValue();
    prepared.statements = std::move(statements).value();
    return prepared;
}

Status writeDelink(const TranslationTables& tables, const LoadModule& module, const PreparedDelink& prepared,
                   RecordSink& sink) {
    if (prepared.options)
        if (Status s = sink.writeRecord(ByteView(prepared.options->data(), prepared.options->size())); s.failed())
            return s;
    DeckCardWriter cards(sink, tables);
    for (const ObjectDeck& deck : prepared.plan.decks)
        if (Status s = cards.writeDeck(module, deck); s.failed()) return s;
    for (const Card& statement : prepared.statements)
        if (Status s = sink.writeRecord(ByteView(statement.data(), statement.size())); s.failed()) return s;
    return Status::success();
}

Status delinkLoadModule(const TranslationTables& tables, LoadModule& module, const std::string& memberName,
                        RecordSink& sink) {
    Result<PreparedDelink> prepared = prepareDelink(tables, module, memberName);
    if (prepared.failed()) return prepared.status();
    return writeDelink(tables, module, prepared.value(), sink);
}

}  // namespace opl
