/*
 * Completes an extract request from the attributes of the data set and refuses combinations that
 * cannot be written. applyExtractDefaults picks one rule function by extract type, which changes
 * the request in place; the shared length and block checks then judge the result, whether a value
 * was given or derived. After a refusal the request keeps the changes made so far.
 */
#include "extract/request_defaults.h"

#include "extract/extract_state.h"

namespace opl {

namespace {

constexpr std::uint32_t MAX_RECORD_LENGTH = 16777211u;  // X'FFFFFB'
constexpr std::uint32_t MIN_BLOCK_SIZE = 9;
constexpr std::uint32_t MAX_BLOCK_SIZE = 32767;

const char* const INVALID_LRECL = "Output LRECL parameter is invalid";
const char* const INVALID_BLOCK_SIZE = "Output block size is invalid";
const char* const INVALID_LINE_END = "Output text line end parameter is invalid";

Status refused(const char* message) { return Status::failure(RC_REFUSED, message); }

Status textRules(ExtractRequest& r, const DataSetEntry& ds, char letter) {
    r.padChar = 0x20;
    r.blockSize = 0;
    // Load library text has a fixed shape: the options, record length and tab width of the caller
    // are overwritten.
    if (ds.loadLibrary) {
        r.options = 0;
        r.recordLength = 120;
        r.tabWidth = 0;
    } else {
        // Of the caller's options only truncation and stripping count for text; ASCII is always
        // on.
        r.options = static_cast<std::uint8_t>((r.options & (OPT_TRUNCATE | OPT_STRIP)) | OPT_ASCII);
        if (r.recordLength == 0) {
            const auto lrecl = static_cast<std::uint32_t>(ds.lrecl);
            // Only V records carry an RDW; with no letter at all the records are taken as they are.
            r.recordLength = letter == 'V' ? lrecl - 4 : letter == 'U' ? static_cast<std::uint32_t>(ds.blksize) : lrecl;
        }
        if (r.tabWidth == 4 || r.tabWidth == 8) {
            // Tab widths 4 and 8 switch stripping on, even when the caller did not ask for it.
            r.options |= OPT_STRIP;
        } else if (r.tabWidth != 0) {
            return refused("Output tab parameter is invalid");
        }
    }
    return r.lineEnd > LINE_END_DOS ? refused(INVALID_LINE_END) : Status::success();
}

Status dumpRules(ExtractRequest& r) {
    // The default is filled in first, so that 0 is not refused as too short.
    if (r.recordLength == 0) r.recordLength = 120;
    if (r.recordLength < 67) return refused(INVALID_LRECL);
    r.blockSize = 0;
    r.options = 0;
    r.padChar = 0x20;
    return r.lineEnd > LINE_END_DOS ? refused(INVALID_LINE_END) : Status::success();
}

Status derivedFormatRules(ExtractRequest& r, const DataSetEntry& ds, char letter) {
    if (ds.loadLibrary) return refused("Invalid extract request type for a load library");
    // Unlike convertRules, this overwrites the block size and record length whatever the caller
    // gave.
    r.blockSize = static_cast<std::uint32_t>(ds.blksize);
    r.recordLength = static_cast<std::uint32_t>(ds.lrecl);
    // Spanned and blocked are dropped here and set again below from the data set alone.
    r.options &= OPT_ASCII;
    if (letter == 'F') {
        r.outputFormat = FORMAT_F;
    } else if (letter == 'U') {
        r.outputFormat = r.extractType == EXTRACT_TOS ? FORMAT_2E : FORMAT_NONE;
        r.recordLength = static_cast<std::uint32_t>(ds.blksize);
    } else {
        // Also taken when the data set has no format letter. An unblocked one becomes FORMAT_4 for
        // EXTRACT_TOS, but stays FORMAT_V without OPT_BLOCKED for EXTRACT_IBM.
        r.outputFormat = FORMAT_V;
        if (isSpannedDataSet(ds)) r.options |= OPT_SPANNED;
        if (isBlockedDataSet(ds)) {
            r.options |= OPT_BLOCKED;
        } else if (r.extractType == EXTRACT_TOS) {
            r.outputFormat = FORMAT_4;
        }
    }
    return Status::success();
}

Status convertRules(ExtractRequest& r, const DataSetEntry& ds, char letter) {
    const auto blksize = static_cast<std::uint32_t>(ds.blksize);
    switch (r.outputFormat) {
        case FORMAT_4:
            // Only spanned output of this format needs a block; otherwise the size is cleared,
            // which also turns off the block test at the end.
            r.options &= OPT_SPANNED;
            if ((r.options & OPT_SPANNED) == 0) {
                r.blockSize = 0;
            } else if (r.blockSize == 0) {
                r.blockSize = blksize;
            }
            break;
        case FORMAT_F:
        case FORMAT_NONE:
        case FORMAT_2E:
        case FORMAT_2I:
            r.options &= OPT_STRIP | OPT_ASCII | OPT_TRUNCATE;
            r.blockSize = 0;
            break;
        case FORMAT_V:
            if (r.blockSize == 0) r.blockSize = blksize;
            break;
        default:
            return refused("Output format parameter is invalid");
    }
    // A length given by the caller is used as it is; only a derived one is adjusted for the
    // descriptor word. F with LRECL 80 becomes 84 in a V output, V with LRECL 84 becomes 80 in an
    // F output, and V to V stays the same.
    if (r.recordLength == 0) {
        r.recordLength = ds.lrecl == 0 && letter == 'U' ? blksize : static_cast<std::uint32_t>(ds.lrecl);
        if (r.outputFormat == FORMAT_4 || r.outputFormat == FORMAT_V) {
            if (letter != 'V') r.recordLength += 4;
        } else if (letter == 'V') {
            r.recordLength -= 4;
        }
    }
    // A size of 0 passes here and is left to checkBlockUse, which knows whether the format needs a
    // block. Unless spanned, a record length of 84 needs a block of at least 88.
    if (r.blockSize != 0 &&
        (r.blockSize < MIN_BLOCK_SIZE || r.blockSize > MAX_BLOCK_SIZE ||
         ((r.options & OPT_SPANNED) == 0 && r.blockSize < r.recordLength + 4)))
        return refused(INVALID_BLOCK_SIZE);
    return Status::success();
}

Status linkRules(ExtractRequest& r, const DataSetEntry& ds) {
    if (!ds.loadLibrary)
        return refused(r.extractType == EXTRACT_DELINK ? "DELINK extract request is only valid for load libraries"
                                                       : "RELINK extract request is only valid for load libraries");
    // The deck form is fixed at 80-byte records, so nothing the caller set for these four fields
    // survives.
    r.outputFormat = FORMAT_F;
    r.blockSize = 80;
    r.recordLength = 80;
    r.options = 0;
    return Status::success();
}

// The binary formats that build blocks or segments need a block they can work in,
// whatever type filled it in: a block size of 0 (a data set without one) or one too
// small for the record length would make the writer's arithmetic wrap.
Status checkBlockUse(const ExtractRequest& r) {
    const bool spanned = (r.options & OPT_SPANNED) != 0;
    const bool usesBlock = r.outputFormat == FORMAT_V || (r.outputFormat == FORMAT_4 && spanned);
    if (!usesBlock) return Status::success();
    if (r.blockSize < MIN_BLOCK_SIZE || r.blockSize > MAX_BLOCK_SIZE) return refused(INVALID_BLOCK_SIZE);
    // Adding 4 cannot wrap, as checkLengthLimits has already held the record length to
    // MAX_RECORD_LENGTH. LRECL 255 with block size 255 is refused, since 259 is needed.
    if (!spanned && r.blockSize < r.recordLength + 4) return refused(INVALID_BLOCK_SIZE);
    return Status::success();
}

Status checkLengthLimits(const ExtractRequest& r) {
    if (r.recordLength > MAX_RECORD_LENGTH) return refused(INVALID_LRECL);
    // textRules leaves outputFormat as it came in, so the limits by format must not be applied to
    // a text request.
    if (r.extractType == EXTRACT_TEXT || r.extractType == EXTRACT_AUTO) return Status::success();
    const bool spanned = (r.options & OPT_SPANNED) != 0;
    switch (r.outputFormat) {
        case FORMAT_2E: return r.recordLength > 32767 ? refused(INVALID_LRECL) : Status::success();
        case FORMAT_2I: return r.recordLength > 32765 ? refused(INVALID_LRECL) : Status::success();
        case FORMAT_4:
        case FORMAT_V:
            // The record length counts the 4-byte descriptor word.
            if (r.recordLength < 4) return refused(INVALID_LRECL);
            // 32763 is the largest block size less 4. A spanned record is split over blocks, so
            // only MAX_RECORD_LENGTH limits it.
            return !spanned && r.recordLength > 32763 ? refused(INVALID_LRECL) : Status::success();
        default: return Status::success();
    }
}

bool isBinaryType(std::uint32_t type) {
    return type == EXTRACT_TOS || type == EXTRACT_IBM || type == EXTRACT_CONVERT;
}

}  // namespace

Status applyExtractDefaults(ExtractRequest& request, const DataSetEntry& dataSet) {
    const char letter = recordFormatLetter(dataSet);
    Status status = Status::success();
    switch (request.extractType) {
        case EXTRACT_TEXT:
        case EXTRACT_AUTO: status = textRules(request, dataSet, letter); break;
        case EXTRACT_DUMP: status = dumpRules(request); break;
        case EXTRACT_TOS:
        case EXTRACT_IBM: status = derivedFormatRules(request, dataSet, letter); break;
        case EXTRACT_CONVERT: status = convertRules(request, dataSet, letter); break;
        // Each type not listed above ends up here, not just delink and relink, and is refused
        // unless the data set is a load library.
        default: status = linkRules(request, dataSet); break;
    }
    // This order matters: the block check does arithmetic on a record length that must have been
    // limited first.
    if (status.ok()) status = checkLengthLimits(request);
    if (status.ok() && isBinaryType(request.extractType)) status = checkBlockUse(request);
    return status;
}

}  // namespace opl
