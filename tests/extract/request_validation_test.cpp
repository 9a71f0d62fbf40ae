// The first extract call: validation of the request and the defaults of each type.
#include <optional>

#include "extract_fixture.h"
#include "xmit_file_probe.h"

// The case tables leave trailing expectations out where they do not matter.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// Feeds extractDataSet one table row at a time and checks how its first call answers a request:
// the return code, the message and the values it fills in. A row pairs a data set shape with a
// request shape and the expected outcome. The test body builds a file with one data set, sets the
// states the spec builder is not asked for directly in the opened entry, starts the extract and
// compares the request afterwards. No second proceed call is made, so an accepted row ends at the
// announced target and then gives its state back through a stop call. A separate test holds two
// refused requests on one file against each other.
enum class Kind { sequential, messages, loadLibrary, pdse, unknownType, encrypted, notOpen };

// The defaults describe a valid fixed blocked data set, 80 by 3200, so a row writes {} or names
// just what differs. The lengths are signed because -1 stands for a value that is not known, which
// the start refuses.
struct DataSetShape {
    std::uint8_t recfm = RECFM_F | RECFM_B;
    std::int32_t lrecl = 80;
    std::int32_t blksize = 3200;
    Kind kind = Kind::sequential;
};

// A zero recordLength or blockSize asks for the default derived from the data set. Other zeros are
// plain values, so a row that leaves options out requests none.
struct RequestShape {
    std::uint32_t type = EXTRACT_CONVERT;
    std::uint32_t format = FORMAT_F;
    std::uint8_t options = 0;
    std::uint32_t recordLength = 0;
    std::uint32_t blockSize = 0;
    std::uint8_t tabWidth = 0;
    std::uint32_t lineEnd = 0;
    // Counted from 1. The file under test holds one data set, so 0 and 2 are the nearest numbers
    // on either side that must be refused.
    std::uint32_t dataSetNumber = 1;
    // A name here is placed in the temporary directory, while null and the empty string reach the
    // request as they are.
    const char* outputPath = "out.bin";
};

// The return code and message are compared in every row. An empty optional skips its comparison,
// so a row can write {} for a field it says nothing about and still reach a later one by position.
struct Expected {
    ReturnCode returnCode = 0;
    const char* message = nullptr;  // null: accepted, the target is announced
    std::optional<std::uint32_t> format;
    std::optional<std::uint32_t> recordLength;
    std::optional<std::uint32_t> blockSize;
    std::optional<std::uint8_t> options;
    std::optional<std::uint8_t> padChar;
    std::optional<std::uint8_t> tabWidth;
};

struct Case {
    // Becomes the last part of the gtest name, so it must be unique in the table and hold just
    // letters, digits or underscores.
    const char* name;
    DataSetShape dataSet;
    RequestShape request;
    Expected expected;
};

constexpr std::uint8_t FB = RECFM_F | RECFM_B, VB = RECFM_V | RECFM_B, V = RECFM_V, U = RECFM_U;
constexpr std::uint8_t VBS = RECFM_V | RECFM_B | RECFM_S, VS = RECFM_V | RECFM_S;
// Requesting every option shows which ones a type or format drops: a dump ends with none of them,
// fixed text keeps truncate, strip and ASCII.
constexpr std::uint8_t ALL_OPTIONS = OPT_TRUNCATE | OPT_SPANNED | OPT_BLOCKED | OPT_ASCII | OPT_STRIP;
// This refusal comes after the defaults are filled in, so rows that expect it can check those
// values as well.
const char* const PATTERN_REFUSED = "Invalid target file name pattern";  // a load library passed validation
const char* const BAD_LRECL = "Output LRECL parameter is invalid";
const char* const BAD_BLOCK = "Output block size is invalid";

// The limit rows come in pairs around an edge, so moving a limit by one breaks a row. For
// FORMAT_2E the longest record is 32767; FORMAT_2I stops 2 lower at 32765 and FORMAT_4 stops 4
// lower at 32763. Spanning lifts the FORMAT_4 limit, as 40000 is accepted there. Rows with two
// faults would also pin the order of the checks, so give a new row one fault unless that is its
// purpose.
const Case CASES[] = {
    // Request and data set checks, in the order they are made.
    {"NoOutputPath", {}, {.outputPath = nullptr}, {16, "Output path not specified"}},
    {"EmptyOutputPath", {}, {.outputPath = ""}, {16, "Output path not specified"}},
    {"FileNotOpen", {.kind = Kind::notOpen}, {}, {20, "File is not open"}},
    {"DataSetZero", {}, {.dataSetNumber = 0}, {12, "Data set 0 was not transmitted"}},
    {"DataSetTooHigh", {}, {.dataSetNumber = 2}, {12, "Data set 2 was not transmitted"}},
    {"Encrypted", {.kind = Kind::encrypted}, {}, {12, "Data set is encrypted"}},
    {"Pdse", {.kind = Kind::pdse}, {}, {12, "Data set type is not supported"}},
    {"UnknownType", {.kind = Kind::unknownType}, {}, {12, "Data set type is not supported"}},
    {"RecfmUnknown", {.recfm = 0}, {}, {12, "Data set RECFM is unknown"}},
    {"LreclUnknown", {.lrecl = -1}, {}, {12, "Data set LRECL is unknown"}},
    {"BlksizeUnknown", {.blksize = -1}, {}, {12, "Data set BLKSIZE is unknown"}},
    {"TypeTooHigh", {}, {.type = 8}, {12, "Invalid extract request type"}},
    {"MessagesLikeSequential", {.recfm = VB, .lrecl = 251, .blksize = 3120, .kind = Kind::messages},
     {.type = EXTRACT_IBM}, {0, nullptr, FORMAT_V, 251, 3120, OPT_BLOCKED}},

    // text
    {"TextDefaultsFixed", {}, {.type = EXTRACT_TEXT, .options = ALL_OPTIONS, .blockSize = 500},
     {0, nullptr, {}, 80, 0, OPT_TRUNCATE | OPT_STRIP | OPT_ASCII, 0x20}},
    {"TextDefaultsVariable", {.recfm = VB, .lrecl = 255, .blksize = 3120}, {.type = EXTRACT_TEXT},
     {0, nullptr, {}, 251, 0, OPT_ASCII, 0x20}},
    {"TextDefaultsUndefined", {.recfm = U, .lrecl = 0, .blksize = 6144}, {.type = EXTRACT_TEXT},
     {0, nullptr, {}, 6144, 0, OPT_ASCII}},
    // X'10' (blocked) alone: no letter, so no RDW to leave out.
    {"TextDefaultsNoLetter", {.recfm = RECFM_B, .lrecl = 80, .blksize = 3200}, {.type = EXTRACT_TEXT},
     {0, nullptr, {}, 80, 0, OPT_ASCII}},
    {"TextKeepsGivenLength", {}, {.type = EXTRACT_TEXT, .recordLength = 72}, {0, nullptr, {}, 72}},
    {"TextTab8Strips", {}, {.type = EXTRACT_TEXT, .tabWidth = 8}, {0, nullptr, {}, {}, {}, OPT_ASCII | OPT_STRIP}},
    {"TextTab4Strips", {}, {.type = EXTRACT_TEXT, .tabWidth = 4}, {0, nullptr, {}, {}, {}, OPT_ASCII | OPT_STRIP}},
    {"TextTab2", {}, {.type = EXTRACT_TEXT, .tabWidth = 2}, {12, "Output tab parameter is invalid"}},
    {"TextLineEnd3", {}, {.type = EXTRACT_TEXT, .lineEnd = 3}, {0, nullptr}},
    {"TextLineEnd4", {}, {.type = EXTRACT_TEXT, .lineEnd = 4}, {12, "Output text line end parameter is invalid"}},
    {"TextLoadLibrary", {.recfm = U, .lrecl = 0, .blksize = 6144, .kind = Kind::loadLibrary},
     {.type = EXTRACT_TEXT, .options = ALL_OPTIONS, .recordLength = 50, .tabWidth = 2, .outputPath = "out/x"},
     {12, PATTERN_REFUSED, {}, 120, 0, 0, 0x20, 0}},
    {"TextLoadLibraryLineEnd", {.recfm = U, .lrecl = 0, .blksize = 6144, .kind = Kind::loadLibrary},
     {.type = EXTRACT_TEXT, .lineEnd = 4}, {12, "Output text line end parameter is invalid"}},
    {"TextLengthLimit", {}, {.type = EXTRACT_TEXT, .recordLength = 16777212}, {12, BAD_LRECL}},
    {"TextHasNoFormatLimit", {}, {.type = EXTRACT_TEXT, .format = FORMAT_2E, .recordLength = 40000}, {0, nullptr}},
    {"TextVariableTooShort", {.recfm = V, .lrecl = 2, .blksize = 100}, {.type = EXTRACT_TEXT}, {12, BAD_LRECL}},

    // dump
    {"Dump66", {}, {.type = EXTRACT_DUMP, .recordLength = 66}, {12, BAD_LRECL}},
    {"Dump1", {}, {.type = EXTRACT_DUMP, .recordLength = 1}, {12, BAD_LRECL}},
    {"Dump67", {}, {.type = EXTRACT_DUMP, .recordLength = 67}, {0, nullptr, {}, 67}},
    {"DumpDefault", {}, {.type = EXTRACT_DUMP, .options = ALL_OPTIONS, .blockSize = 800},
     {0, nullptr, {}, 120, 0, 0, 0x20}},
    {"DumpLineEnd4", {}, {.type = EXTRACT_DUMP, .lineEnd = 4}, {12, "Output text line end parameter is invalid"}},

    // tos and ibm
    {"TosFixed", {}, {.type = EXTRACT_TOS, .format = FORMAT_V, .options = ALL_OPTIONS, .recordLength = 9},
     {0, nullptr, FORMAT_F, 80, 3200, OPT_ASCII}},
    {"TosUndefined", {.recfm = U, .lrecl = 0, .blksize = 6144}, {.type = EXTRACT_TOS},
     {0, nullptr, FORMAT_2E, 6144, 6144, 0}},
    {"IbmUndefined", {.recfm = U, .lrecl = 0, .blksize = 6144}, {.type = EXTRACT_IBM},
     {0, nullptr, FORMAT_NONE, 6144, 6144, 0}},
    {"IbmVariableBlocked", {.recfm = VB, .lrecl = 255, .blksize = 3120}, {.type = EXTRACT_IBM},
     {0, nullptr, FORMAT_V, 255, 3120, OPT_BLOCKED}},
    {"TosVariableBlocked", {.recfm = VB, .lrecl = 255, .blksize = 3120}, {.type = EXTRACT_TOS},
     {0, nullptr, FORMAT_V, 255, 3120, OPT_BLOCKED}},
    {"TosVariable", {.recfm = V, .lrecl = 255, .blksize = 3120}, {.type = EXTRACT_TOS},
     {0, nullptr, FORMAT_4, 255, 3120, 0}},
    {"IbmVariable", {.recfm = V, .lrecl = 255, .blksize = 3120}, {.type = EXTRACT_IBM},
     {0, nullptr, FORMAT_V, 255, 3120, 0}},
    {"TosSpannedBlocked", {.recfm = VBS, .lrecl = 32756, .blksize = 27998}, {.type = EXTRACT_TOS},
     {0, nullptr, FORMAT_V, 32756, 27998, OPT_BLOCKED | OPT_SPANNED}},
    {"TosSpanned", {.recfm = VS, .lrecl = 32756, .blksize = 27998}, {.type = EXTRACT_TOS},
     {0, nullptr, FORMAT_4, 32756, 27998, OPT_SPANNED}},
    {"TosLoadLibrary", {.recfm = U, .lrecl = 0, .blksize = 6144, .kind = Kind::loadLibrary}, {.type = EXTRACT_TOS},
     {12, "Invalid extract request type for a load library"}},
    {"IbmLoadLibrary", {.recfm = U, .lrecl = 0, .blksize = 6144, .kind = Kind::loadLibrary}, {.type = EXTRACT_IBM},
     {12, "Invalid extract request type for a load library"}},
    {"Tos2eLimit", {.recfm = U, .lrecl = 0, .blksize = 32768}, {.type = EXTRACT_TOS}, {12, BAD_LRECL}},
    // A data set without a usable block would leave the writer no room to frame records in.
    {"IbmVariableBlockZero", {.recfm = VB, .lrecl = 255, .blksize = 0}, {.type = EXTRACT_IBM}, {12, BAD_BLOCK}},
    {"IbmVariableBlockTooSmall", {.recfm = V, .lrecl = 255, .blksize = 100}, {.type = EXTRACT_IBM}, {12, BAD_BLOCK}},
    {"TosSpannedBlockZero", {.recfm = VS, .lrecl = 255, .blksize = 0}, {.type = EXTRACT_TOS}, {12, BAD_BLOCK}},
    {"IbmSpannedSmallBlock", {.recfm = VBS, .lrecl = 1000, .blksize = 100}, {.type = EXTRACT_IBM},
     {0, nullptr, FORMAT_V, 1000, 100, OPT_BLOCKED | OPT_SPANNED}},
    {"IbmVariableLreclBelowDescriptor", {.recfm = V, .lrecl = 3, .blksize = 100}, {.type = EXTRACT_IBM},
     {12, BAD_LRECL}},

    // convert
    {"ConvertFixedFromVariable", {.recfm = VB, .lrecl = 255, .blksize = 3120}, {.format = FORMAT_F},
     {0, nullptr, FORMAT_F, 251, 0}},
    {"ConvertVbFromFixed", {}, {.format = FORMAT_V, .options = OPT_BLOCKED},
     {0, nullptr, FORMAT_V, 84, 3200, OPT_BLOCKED}},
    {"ConvertVbFromUndefined", {.recfm = U, .lrecl = 0, .blksize = 6144}, {.format = FORMAT_V, .options = OPT_BLOCKED},
     {12, BAD_BLOCK}},
    {"ConvertVbsFromUndefined", {.recfm = U, .lrecl = 0, .blksize = 6144},
     {.format = FORMAT_V, .options = OPT_BLOCKED | OPT_SPANNED}, {0, nullptr, FORMAT_V, 6148, 6144}},
    {"ConvertGivenLengthNotAdjusted", {.recfm = VB, .lrecl = 255, .blksize = 3120},
     {.format = FORMAT_F, .recordLength = 100}, {0, nullptr, FORMAT_F, 100}},
    {"Convert4DropsTextOptions", {}, {.format = FORMAT_4, .options = OPT_ASCII | OPT_STRIP | OPT_TRUNCATE, .blockSize = 500},
     {0, nullptr, FORMAT_4, 84, 0, 0}},
    {"Convert4sTakesBlockSize", {}, {.format = FORMAT_4, .options = OPT_SPANNED | OPT_ASCII},
     {0, nullptr, FORMAT_4, 84, 3200, OPT_SPANNED}},
    {"ConvertFixedKeepsTextOptions", {}, {.format = FORMAT_2I, .options = ALL_OPTIONS, .blockSize = 500},
     {0, nullptr, FORMAT_2I, 80, 0, OPT_STRIP | OPT_ASCII | OPT_TRUNCATE}},
    {"ConvertFormat6", {}, {.format = 6}, {12, "Output format parameter is invalid"}},
    {"ConvertVb103", {}, {.format = FORMAT_V, .options = OPT_BLOCKED, .recordLength = 100, .blockSize = 103},
     {12, BAD_BLOCK}},
    {"ConvertVb104", {}, {.format = FORMAT_V, .options = OPT_BLOCKED, .recordLength = 100, .blockSize = 104},
     {0, nullptr, FORMAT_V, 100, 104}},
    {"ConvertVbs9", {}, {.format = FORMAT_V, .options = OPT_BLOCKED | OPT_SPANNED, .recordLength = 100, .blockSize = 9},
     {0, nullptr, FORMAT_V, 100, 9}},
    {"ConvertVbs32767", {}, {.format = FORMAT_V, .options = OPT_BLOCKED | OPT_SPANNED, .blockSize = 32767},
     {0, nullptr, FORMAT_V, 84, 32767}},
    {"ConvertVbs8", {}, {.format = FORMAT_V, .options = OPT_BLOCKED | OPT_SPANNED, .blockSize = 8}, {12, BAD_BLOCK}},
    {"ConvertVbs32768", {}, {.format = FORMAT_V, .options = OPT_BLOCKED | OPT_SPANNED, .blockSize = 32768},
     {12, BAD_BLOCK}},
    {"ConvertVariableBlockZero", {.recfm = VB, .lrecl = 255, .blksize = 0}, {.format = FORMAT_V}, {12, BAD_BLOCK}},
    {"Convert4sBlockZero", {.recfm = VB, .lrecl = 255, .blksize = 0}, {.format = FORMAT_4, .options = OPT_SPANNED},
     {12, BAD_BLOCK}},
    {"Convert4LreclBelowDescriptor", {}, {.format = FORMAT_4, .recordLength = 3}, {12, BAD_LRECL}},

    // Output length limits.
    {"FixedAtLimit", {}, {.format = FORMAT_F, .recordLength = 16777211}, {0, nullptr}},
    {"FixedOverLimit", {}, {.format = FORMAT_F, .recordLength = 16777212}, {12, BAD_LRECL}},
    {"NoneOverLimit", {}, {.format = FORMAT_NONE, .recordLength = 16777212}, {12, BAD_LRECL}},
    {"VariableFromShortLrecl", {.recfm = V, .lrecl = 2, .blksize = 100}, {.format = FORMAT_F}, {12, BAD_LRECL}},
    {"2eAtLimit", {}, {.format = FORMAT_2E, .recordLength = 32767}, {0, nullptr}},
    {"2eOverLimit", {}, {.format = FORMAT_2E, .recordLength = 32768}, {12, BAD_LRECL}},
    {"2iAtLimit", {}, {.format = FORMAT_2I, .recordLength = 32765}, {0, nullptr}},
    {"2iOverLimit", {}, {.format = FORMAT_2I, .recordLength = 32766}, {12, BAD_LRECL}},
    {"4AtLimit", {}, {.format = FORMAT_4, .recordLength = 32763}, {0, nullptr}},
    {"4OverLimit", {}, {.format = FORMAT_4, .recordLength = 32764}, {12, BAD_LRECL}},
    {"4sOverLimitAllowed", {}, {.format = FORMAT_4, .options = OPT_SPANNED, .recordLength = 40000}, {0, nullptr}},
    {"VbsLongRecords", {}, {.format = FORMAT_V, .options = OPT_SPANNED | OPT_BLOCKED, .recordLength = 16777211},
     {0, nullptr}},
    {"VbsOverLimit", {}, {.format = FORMAT_V, .options = OPT_SPANNED | OPT_BLOCKED, .recordLength = 16777212},
     {12, BAD_LRECL}},

    // delink and relink
    {"DelinkSequential", {}, {.type = EXTRACT_DELINK}, {12, "DELINK extract request is only valid for load libraries"}},
    {"RelinkSequential", {}, {.type = EXTRACT_RELINK}, {12, "RELINK extract request is only valid for load libraries"}},
    {"DelinkLoadLibrary", {.recfm = U, .lrecl = 0, .blksize = 6144, .kind = Kind::loadLibrary},
     {.type = EXTRACT_DELINK, .format = FORMAT_V, .options = ALL_OPTIONS, .outputPath = "out/x"},
     {12, PATTERN_REFUSED, FORMAT_F, 80, 80, 0}},
};

// gtest finds this by argument lookup, so it has to stay in the namespace of Case. Without it a
// failure would print the bytes of the struct instead of the row's name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RequestValidation : public ::testing::TestWithParam<Case> {};

TEST_P(RequestValidation, MessageAndDefaults) {
    const Case& c = GetParam();
    TempDir dir;
    // One record of a single byte will do, because the test stops before asking for any data to be
    // written.
    DataSetSpec d = rawSequential(c.dataSet.recfm, c.dataSet.lrecl, c.dataSet.blksize, {Bytes{0xC1}});
    // Has to be set before the file is built: this kind is meant to be recognized by the reader,
    // not written into the entry afterwards.
    if (c.dataSet.kind == Kind::messages) d.messages = true;
    auto file = openSpec(dir, oneDataSet(d));
    // A reference into the open file's own list, so the changes below are what extractDataSet
    // sees. The notOpen row closes the file, and entry is not touched after that.
    DataSetEntry& entry = XmitFileProbe::dataSets(*file).at(0);
    switch (c.dataSet.kind) {
        case Kind::loadLibrary:  // a directory already read and found to be a load library
            entry.type = TYPE_PDS;
            entry.loadLibrary = true;
            break;
        case Kind::pdse: entry.type = TYPE_PDSE; break;
        case Kind::unknownType: entry.type = TYPE_UNKNOWN; break;
        case Kind::encrypted: entry.encrypted = true; break;
        case Kind::notOpen:
            file->close();
            ASSERT_FALSE(file->isOpen());
            break;
        default: break;
    }
    if (c.dataSet.kind == Kind::messages) {
        // Proves that opening the file gave the type; otherwise the row would quietly test an
        // ordinary sequential data set.
        ASSERT_EQ(entry.type, TYPE_MESSAGES);
    }

    // The request takes a bare char pointer, so this string has to live until the stop call is
    // done. A null path is mapped to an empty name only because a std::string cannot be built from
    // null.
    const std::string output = dir.file(c.request.outputPath == nullptr ? "" : c.request.outputPath);
    ExtractRequest r;
    r.extractType = c.request.type;
    r.outputFormat = c.request.format;
    r.options = c.request.options;
    r.recordLength = c.request.recordLength;
    r.blockSize = c.request.blockSize;
    r.tabWidth = c.request.tabWidth;
    r.lineEnd = c.request.lineEnd;
    r.dataSetNumber = c.request.dataSetNumber;
    // Keeps null, empty and named paths apart. Without the middle case the EmptyOutputPath row
    // would pass a path inside the temporary directory and never reach the check it is for.
    r.outputPath = c.request.outputPath == nullptr ? nullptr : c.request.outputPath[0] == '\0' ? "" : output.c_str();
    r.filesSkipped = 7;  // reset by the start
    const ExtractStatus status = extractDataSet(proceed, file.get(), &r);

    const Expected& e = c.expected;
    EXPECT_EQ(r.returnCode, e.returnCode);
    // An accepted row expects null, so a message left on an accepted request fails here too.
    EXPECT_EQ(text(r.message), text(e.message));
    // Expected in refused rows as well, so the reset has to come before the first refusal, even
    // the one for a null output path.
    EXPECT_EQ(r.filesSkipped, 0u);
    if (e.message == nullptr) {
        EXPECT_EQ(status, targetNew);
        // The state carries the extract from one call to the next, so an accepted start must leave
        // one behind.
        EXPECT_TRUE(r.state != nullptr);
    } else {
        EXPECT_EQ(status, finished);
        EXPECT_NE(r.stateFlags & STATE_ENDED, 0);
        // Compares pointers, not characters, so a row must use the constant itself and not spell
        // out the same text. For these rows the state is checked only after the stop call.
        if (e.message != PATTERN_REFUSED) {
            EXPECT_TRUE(r.state == nullptr);
        }
        // A closed file still knows its path and reports it as the file name. Refusals about the
        // request or the data set name no file, and the pattern refusal is left unchecked.
        if (c.dataSet.kind == Kind::notOpen) {
            EXPECT_EQ(text(r.fileName), file->path());
        } else if (e.message != PATTERN_REFUSED) {
            EXPECT_EQ(r.fileName, nullptr);
        }
    }
    // Tos and ibm requests take the format from the RECFM and ignore the requested one: TosFixed
    // asks for FORMAT_V and gets FORMAT_F. Undefined records become FORMAT_2E for tos and
    // FORMAT_NONE for ibm; unblocked variable ones become FORMAT_4 for tos and FORMAT_V for ibm.
    if (e.format) {
        EXPECT_EQ(r.outputFormat, *e.format);
    }
    // A variable LRECL counts the 4-byte descriptor, so the default is adjusted when the layout
    // changes: 255 to fixed gives 251, and fixed 80 to variable gives 84. Undefined data sets with
    // LRECL 0 start from the block size, 6144, or 6148 as variable. A length given in the request
    // is kept: 100 stays 100 even when the input is variable.
    if (e.recordLength) {
        EXPECT_EQ(r.recordLength, *e.recordLength);
    }
    // Outputs without blocks end with 0 even when 500 was asked for. A variable block needs 4
    // bytes for its own descriptor besides the longest record, so length 100 is refused with block
    // 103 and accepted with 104. For the same reason VB from undefined fails, as 6148 + 4 exceeds
    // 6144. Spanned records may be split, so there 9 is enough and 8 is not.
    if (e.blockSize) {
        EXPECT_EQ(r.blockSize, *e.blockSize);
    }
    // Text always ends with ASCII set, and a tab width of 4 or 8 adds strip. Formats with
    // descriptors drop the text options, while the fixed ones drop blocked and spanned instead.
    if (e.options) {
        EXPECT_EQ(r.options, *e.options);
    }
    if (e.padChar) {
        EXPECT_EQ(r.padChar, *e.padChar);
    }
    // A text request on a load library comes out with the dump defaults: length 120, no options
    // and tab width 0. The width 2 it asked for is therefore not refused, although a sequential
    // data set refuses it.
    if (e.tabWidth) {
        EXPECT_EQ(r.tabWidth, *e.tabWidth);
    }
    // Made for refused rows too, so stop has to accept a request whose state is already null. It
    // needs no file.
    extractDataSet(stop, nullptr, &r);
    EXPECT_TRUE(r.state == nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestValidation, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A message made for one request stays that request's own: refusing another request of the
// same file (the other file's, or on another thread) leaves it as it was.
TEST(RequestMessage, EachRequestKeepsItsOwnMessage) {
    TempDir dir;
    auto file = openSpec(dir, oneDataSet(rawSequential(RECFM_F | RECFM_B, 80, 3200, {Bytes{0xC1}})));
    const std::string output = dir.file("out.bin");
    ExtractRequest first;
    // Both numbers lie beyond the single data set, and they differ so that the two messages can be
    // told apart.
    first.dataSetNumber = 5;
    first.outputPath = output.c_str();
    ExtractRequest second;
    second.dataSetNumber = 9;
    second.outputPath = output.c_str();
    EXPECT_EQ(extractDataSet(proceed, file.get(), &first), finished);
    EXPECT_EQ(extractDataSet(proceed, file.get(), &second), finished);
    // Read only after both calls have run. With one shared message buffer the first request would
    // now say data set 9.
    EXPECT_EQ(text(first.message), "Data set 5 was not transmitted");
    EXPECT_EQ(text(second.message), "Data set 9 was not transmitted");
}

}  // namespace
}  // namespace opl
