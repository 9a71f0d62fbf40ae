#include "extract/member_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "codepage/utf8_text.h"
#include "codepage/active_code_pages.h"
#include "common/string_format.h"
#include "extract/binder_work_files.h"
#include "extract/content_naming.h"
#include "extract/content_peek.h"
#include "extract/extract_state.h"
#include "extract/load_module_route.h"
#include "extract/member_extract.h"
#include "extract/member_pattern.h"
#include "extract/output_naming.h"
#include "io/io_trace.h"
#include "xmit/member_record_reader.h"

namespace opl {

namespace {

constexpr std::size_t NAME_LENGTH = 8;

ExtractStatus endWithFileError(ExtractRequest& request, const XmitFile& file, const Status& read) {
    request.fileName = file.path().c_str();
    return endWith(request, RC_DAMAGED, keepMessage(request, read.message()));
}

bool isSelected(const ExtractState& state, const MemberEntry& entry) {
    // An empty selection means that every member is wanted. Otherwise names are compared in their
    // stored eight-byte form.
    return state.selection.empty() ||
           std::binary_search(state.selection.begin(), state.selection.end(), memberNameOf(entry));
}

// The entry whose data begins at this TTR: the main name when it is wanted, else the
// first wanted alias in directory order.
const MemberEntry* chooseEntry(const ExtractState& state, std::uint32_t ttr) {
    // One TTR can carry a main name and several aliases, but a single entry is returned, so the
    // data goes out under one name. With main PROG and aliases PGMA and PGMB, selecting only PGMB
    // yields PGMB, while selecting PROG and PGMB yields PROG.
    const std::vector<MemberEntry>& directory = state.dataSet->directory;
    const std::span<const std::uint32_t> mains = state.index.mainEntries(ttr);
    if (!mains.empty() && isSelected(state, directory[mains.front()])) return &directory[mains.front()];
    if (!state.dataSet->hasAliases) return nullptr;
    for (const std::uint32_t i : state.index.aliasEntries(ttr))
        if (isSelected(state, directory[i])) return &directory[i];
    // Null tells findNextMember to pass over the data at this TTR.
    return nullptr;
}

void setMemberName(ExtractRequest& request, const ActiveCodePages& pages, const MemberEntry& entry) {
    std::size_t n = 0;
    std::string name;
    while (n < NAME_LENGTH && entry.name()[n] > 0x40) name.push_back(static_cast<char>(pages.toAscii(entry.name()[n++])));
    name = reportText(pages, name);  // national characters in UTF-8 under 1208: at most 2 bytes each
    std::memcpy(request.memberName, name.c_str(), name.size() + 1);
}

// A member that the engine does not write: its data is passed over and the front end
// hears why. A refused member is a warning: the extract did not give all it was asked for.
ExtractStatus refuseMember(ExtractRequest& request, const char* message) {
    ExtractState& state = *request.state;
    if (skipCurrentMember(request).failed()) return finished;
    ++request.filesSkipped;
    request.fileName = state.xmitFile->path().c_str();
    request.message = message;
    request.returnCode = RC_WARNING;
    request.stateFlags |= STATE_MEMBER_DONE;
    return memberMessage;
}

void prepareListing(const ExtractRequest& request, ExtractState& state, const XmitFile& file) {
    state.listingNameCase = 2;
    if (request.listingPath == nullptr) return;
    state.hasListing = true;
    state.listingPattern = expandDirectoryPrefix(request.listingPath, file);
    state.listingTarget = state.listingPattern;
    // A listing path without a member pattern names one file for all members.
    if (Result<MemberPattern> listing = parseMemberPattern(state.listingPattern); listing.ok()) {
        state.listingPrefixLength = listing.value().prefixLength;
        state.listingNameCase = listing.value().nameCase;
        state.listingSuffix = listing.value().suffix;
        state.listingSuffixLength = static_cast<std::uint32_t>(listing.value().suffix.size());
    }
}

}  // namespace

ExtractStatus startMemberExtract(XmitFile& file, const DataSetEntry& dataSet, ExtractRequest& request) {
    request.state.reset(new ExtractState);
    ExtractState& state = *request.state;
    state.xmitFile = &file;
    state.pages = request.codePages != nullptr ? request.codePages : &state.codePages();
    state.dataSet = &dataSet;
    state.sink = request.outputSink;
    state.pattern = expandDirectoryPrefix(request.outputPath, file);

    Result<MemberPattern> pattern = parseMemberPattern(state.pattern);
    if (pattern.failed()) {
        request.fileName = state.pattern.c_str();
        return endWith(request, pattern.severity(), INVALID_MEMBER_PATTERN);
    }
    state.patternPrefixLength = pattern.value().prefixLength;
    state.nameCase = pattern.value().nameCase;
    state.patternSuffix = pattern.value().suffix;
    state.patternSuffixLength = static_cast<std::uint32_t>(pattern.value().suffix.size());
    state.wantsContent = request.extractType == EXTRACT_AUTO || hasContentExtension(state.patternSuffix);

    if (request.extractType == EXTRACT_RELINK) {
        prepareListing(request, state, file);
        state.runWorkFiles = request.binderWorkFiles;
        if (Status prepared = state.binderWorkFiles().prepare(); prepared.failed()) {
            request.fileName = nullptr;
            return endWith(request, prepared.severity(), keepMessage(request, prepared.message()));
        }
    }

    state.index = MemberIndex(dataSet.directory);
    if (request.memberCount != 0) {
        state.selection.reserve(request.memberCount);
        for (std::uint32_t i = 0; i < request.memberCount; ++i) {
            const char* given = request.memberNames != nullptr && request.memberNames[i] != nullptr
                                    ? request.memberNames[i] : "";
            const std::string single = typedMemberName(state.codePages(), given);
            if (isMemberPattern(given)) {
                // A pattern selects every name it matches, main names and aliases alike.
                const MemberPattern8 compiled = compileMemberPattern(state.codePages().tables, single.c_str());
                bool matched = false;
                for (const MemberEntry& entry : dataSet.directory) {
                    if (!matchesMemberPattern(compiled, entry.name())) continue;
                    state.selection.push_back(memberNameOf(entry));
                    matched = true;
                }
                if (!matched) {
                    return endWith(request, RC_REFUSED, keepMessage(request, formatText("Member \"%s\" not found in %s", given, file.path().c_str())));
                }
                continue;
            }
            MemberName slot;
            slot.fill(0x40);
            for (std::size_t k = 0; k < NAME_LENGTH && single[k] != '\0'; ++k) {
                char c = single[k];
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                slot[k] = state.codePages().toEbcdic(static_cast<std::uint8_t>(c));
            }
            if (!state.index.hasName(slot)) {
                return endWith(request, RC_REFUSED, keepMessage(request, formatText("Member \"%s\" not found in %s", given, file.path().c_str())));
            }
            state.selection.push_back(slot);
        }
        std::sort(state.selection.begin(), state.selection.end());
    }

    if (Status sought = file.seek(dataSet.dataOffset, 0); sought.failed()) return endWithFileError(request, file, sought);
    state.atDataStart = true;
    return findNextMember(request);
}

namespace {

// What the member's output path names. A name the folder did not hold when the extract
// began, and that no member before announced, is absent without a lookup; a name an
// earlier member announced is looked up once the files written ahead are in place. A
// relink's binder writes files of its own (listings) that the names would not show. A
// trace that shows every existence test makes one for each member.
OutputTarget examineMemberTarget(const ExtractRequest& request, ExtractState& state, std::size_t prefixLength) {
    const XmitFile& file = *state.xmitFile;
    if (!state.folderNamesRead && request.traceLevel < TRACE_OPENS &&
        request.extractType != EXTRACT_RELINK) {
        state.folderNamesRead = true;
        // A folder that cannot be held leaves each member to be looked up on its own.
        (void)state.outputNames.read(state.targetPath.substr(0, prefixLength));
    }
    const std::string_view name = std::string_view(state.targetPath).substr(prefixLength);
    const OutputFolderNames::Seen seen = state.outputNames.find(name);
    state.outputNames.note(name);
    if (seen == OutputFolderNames::Seen::absent) return OutputTarget::absent;
    if (seen == OutputFolderNames::Seen::noted) state.output().settle();
    const OutputTarget found = examineOutputTarget(state.targetPath, file, request.traceLevel);
    struct stat own {};
    if (found == OutputTarget::existing && ::lstat(state.targetPath.c_str(), &own) == 0 && !S_ISREG(own.st_mode) &&
        !S_ISLNK(own.st_mode) && !S_ISDIR(own.st_mode))
        return OutputTarget::notAFile;
    return found;
}

}  // namespace

ExtractStatus findNextMember(ExtractRequest& request) {
    ExtractState& state = *request.state;
    XmitFile& file = *state.xmitFile;
    const DataSetEntry& dataSet = *state.dataSet;
    std::memset(request.memberName, 0, sizeof request.memberName);
    request.stateFlags &= static_cast<std::uint8_t>(~STATE_NEW_FILE);
    state.currentEntry = nullptr;

    const MemberEntry* chosen = nullptr;
    std::int64_t recordStart = dataSet.dataOffset;
    while (chosen == nullptr) {
        // Where the count field begins, to come back to it after reading ahead.
        if (state.wantsContent && !state.atDataStart) {
            Result<std::int64_t> at = file.nextRecordOffset();
            if (at.failed()) return endWithFileError(request, file, at.status());
            recordStart = at.value();
        }
        state.atDataStart = false;
        if (Status read = file.readRecord(); read.failed()) return endWithFileError(request, file, read);
        if (file.isControlRecord()) {
            request.fileName = nullptr;
            request.recordCount = state.totalRecords;
            return endWith(request, RC_OK, nullptr);
        }
        const ByteView field(file.data(), file.recordLength());
        if (!isValidCountField(field, dataSet)) {
            request.fileName = file.path().c_str();
            return endWith(request, RC_DAMAGED, "Invalid member data control field");
        }
        if (field.u8(0) == COUNT_FLAG_PASSED_OVER) continue;
        chosen = chooseEntry(state, blockTtr(field, dataSet));
        if (chosen == nullptr && skipCurrentMember(request).failed()) return finished;
    }

    state.currentEntry = chosen;
    setMemberName(request, state.codePages(), *chosen);
    // A name such as "..", or one holding "/", would put the file outside the pattern's directory.
    if (!isUsableMemberFileName(request.memberName))
        return refuseMember(request, "Member name is not usable as a file name");

    if (state.wantsContent) {
        Result<MemberContent> content = peekMemberContent(state.codePages().tables, file, dataSet, recordStart);
        if (content.failed()) return endWithFileError(request, file, content.status());
        state.content = std::move(content).value();
    }
    const std::string_view prefix(state.pattern.data(), state.patternPrefixLength);
    state.targetPath = memberTargetPath(prefix, request.memberName, state.nameCase,
                                        state.wantsContent ? expandContentExtension(state.patternSuffix, state.content)
                                                           : state.patternSuffix);
    request.fileName = state.targetPath.c_str();

    // Distinct names can give one path (cut at a control byte, or folded by &m): the file
    // an earlier member of this extract wrote there is kept. The message names both.
    if (const MemberName* earlier = state.writtenTargets.writerOf(state.targetPath)) {
        if (refuseMember(request, keepMessage(request, targetTakenMessage(state.codePages().tables, memberNameOf(*chosen), state.targetPath, *earlier))) != memberMessage) return finished;
        request.fileName = nullptr;
        return memberMessage;
    }

    // Writing the member would destroy the file being read: the member is passed over.
    const OutputTarget target = examineMemberTarget(request, state, prefix.size());
    if (target == OutputTarget::transmittedFile) {
        if (refuseMember(request, TARGET_IS_TRANSMITTED_FILE) != memberMessage) return finished;
        request.fileName = state.targetPath.c_str();
        return memberMessage;
    }

    // A device or FIFO (/dev/null made by mknod, say) is never replaced by a file.
    if (target == OutputTarget::notAFile) {
        if (refuseMember(request, "target is a device, FIFO or socket, not a regular file") != memberMessage)
            return finished;
        request.fileName = state.targetPath.c_str();
        return memberMessage;
    }

    if (isLoadModuleExtract(request, dataSet)) {
        if (Status admitted = admitLoadModule(request, *chosen); admitted.failed()) {
            return refuseMember(request, keepMessage(request, admitted.message()));
        }
    }

    // Nothing is created before the caller's answer to what is announced here.
    if (target == OutputTarget::existing) return targetExists;
    request.stateFlags |= STATE_NEW_FILE;
    return targetNew;
}

}  // namespace opl
