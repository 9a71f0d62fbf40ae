#pragma once
#include <functional>

#include "common/result.h"
#include "extract/extract_request.h"
#include "output/record_sink.h"

namespace opl {

// Writes the current member's object deck with its binder statements into the sink.
using DeckWriter = std::function<Status(RecordSink&)>;

// Relinks the current member of a relink extract once its module has been read: the
// member's listing path, the listing emptied once per extract, the deck in binder work
// file #1, the binder run on it, both work files removed whatever the outcome.
// Returns memberMessage with the outcome (a relinked member counts as created or
// replaced, a failed one as skipped), or finished with the failure that ends the extract.
ExtractStatus relinkMember(ExtractRequest& request, const DeckWriter& writeDeck);

}  // namespace opl
