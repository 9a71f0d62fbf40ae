#include "extract/relink_member.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "common/program_path.h"
#include "common/replacing_file.h"
#include "extract/extract_output.h"
#include "extract/extract_state.h"
#include "extract/output_naming.h"
#include "process/binder_call.h"
#include "output/output_writer.h"
#include "io/file_handle.h"
#include "xmit/same_file.h"

namespace opl {

namespace {

const char* const SHARED_LISTING_NOT_REGULAR = "a listing shared by the members must be a regular file";

ExtractStatus memberOutcome(ExtractRequest& request, std::string message, const char* fileName) {
    request.stateFlags |= STATE_MEMBER_DONE;
    request.message = keepMessage(request, std::move(message));
    request.fileName = fileName;
    return memberMessage;
}

// The listing path of the current member from the listing pattern.
std::string memberListing(const ExtractRequest& request, const ExtractState& state) {
    std::string path = state.listingPattern.substr(0, state.listingPrefixLength);
    // Stops after eight characters even without a terminating null. With listingNameCase 0, prefix
    // "list/" and suffix ".lst", member ABC1 gives "list/abc1.lst"; other values keep the letters
    // as they are.
    for (const char* c = request.memberName; *c != '\0' && c < request.memberName + 8; ++c)
        path += state.listingNameCase == 0 && *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
    return path + state.listingSuffix;
}

// Makes sure the listing can be written before the first member, by making a file beside
// it and removing it again. A shared listing, which each binder run appends to, is then
// removed so that it starts from nothing: the name alone goes, a link as a link, never
// what it points to.
Status prepareListing(const std::string& path, bool shared) {
    struct stat existing {};
    const bool there = ::lstat(path.c_str(), &existing) == 0;
    if (shared && there && S_ISDIR(existing.st_mode)) return Status::failure(RC_REFUSED, std::strerror(EISDIR));
    if (shared && there && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return Status::failure(RC_REFUSED, SHARED_LISTING_NOT_REGULAR);
    ReplacingFile trial;
    if (Status made = trial.open(path); made.failed())
        return trial.errorNumber() != 0 ? Status::failure(RC_REFUSED, std::strerror(trial.errorNumber())) : made;
    trial.discard();
    if (shared && there && ::unlink(path.c_str()) != 0 && errno != ENOENT)
        return Status::failure(RC_REFUSED, std::strerror(errno));
    return Status::success();
}

// The deck goes into work file #1; on failure the file is gone and the failure is told.
Status writeDeckFile(const ExtractRequest& request, const std::string& path, const DeckWriter& writeDeck) {
    OutputWriter writer;
    if (Status opened = writer.open(outputSettings(request, path, nullptr)); opened.failed()) return opened;
    // After a failed write the file is discarded and the write's own failure is returned, not one
    // from the clean-up.
    if (Status written = writeDeck(writer); written.failed()) {
        writer.discard();
        return written;
    }
    return writer.close();
}

}  // namespace

ExtractStatus relinkMember(ExtractRequest& request, const DeckWriter& writeDeck) {
    ExtractState& state = *request.state;
    const BinderWorkFiles& work = state.binderWorkFiles();
    const bool shared = state.listingNameCase == 2;
    if (state.hasListing && !shared) state.listingTarget = memberListing(request, state);
    std::optional<std::string> listing;
    if (state.hasListing) listing = state.listingTarget;

    // The binder writes the listing too: it may not be the file being read (the member
    // search has refused a target path that is).
    if (listing && isTransmittedFile(*listing, *state.xmitFile)) {
        if (shared) {
            request.fileName = state.listingTarget.c_str();
            return endWith(request, RC_REFUSED, TARGET_IS_TRANSMITTED_FILE);
        }
        ++request.filesSkipped;
        request.returnCode = RC_WARNING;
        return memberOutcome(request, TARGET_IS_TRANSMITTED_FILE, state.listingTarget.c_str());
    }

    if (state.listingStarted == 0) {
        if (listing) {
            if (Status prepared = prepareListing(*listing, shared); prepared.failed()) {
                request.fileName = state.listingTarget.c_str();
                return endWith(request, prepared.severity(), keepMessage(request, prepared.message()));
            }
        }
        state.listingStarted = 1;
    }

    request.fileName = work.deck().c_str();
    if (Status deck = writeDeckFile(request, work.deck(), writeDeck); deck.failed()) {
        (void)fileRemove(work.deck(), request.traceLevel);
        takeOutputFailure(request, deck);
        request.stateFlags |= STATE_ENDED;
        return finished;
    }

    BinderCall call;
    call.binderPath = binderPathFor(request.programPath != nullptr ? request.programPath : "");
    call.parameterFile = work.parameters();
    call.deckFile = work.deck();
    call.binderParameters = request.binderParameters != nullptr ? request.binderParameters : "";
    call.pattern = state.pattern;
    call.targetPath = state.targetPath;
    call.listingTarget = listing;
    call.sharedListing = shared;
    call.traceLevel = request.traceLevel;
    Result<BinderVerdict> result = runBinder(call);
    (void)fileRemove(work.deck(), request.traceLevel);
    (void)fileRemove(work.parameters(), request.traceLevel);
    if (result.failed()) {
        request.fileName = nullptr;
        return endWith(request, result.severity(), keepMessage(request, result.message()));
    }

    BinderVerdict& verdict = result.value();
    if (verdict.outcome == BinderOutcome::relinked) {
        if ((request.stateFlags & STATE_NEW_FILE) != 0) ++request.filesCreated;
        else ++request.filesReplaced;
        return memberOutcome(request, std::move(verdict.message), nullptr);
    }
    // The member is skipped: a warning, as for a member the engine refuses.
    ++request.filesSkipped;
    request.returnCode = RC_WARNING;
    return memberOutcome(request, std::move(verdict.message), state.targetPath.c_str());
}

}  // namespace opl
