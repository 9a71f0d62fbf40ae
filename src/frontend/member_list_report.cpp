/*
 * Prints the member list of a partitioned data set in fixed columns and decodes the ISPF
 * statistics that both this list and the JSON listing use. printMemberList settles the data set
 * number, prints the summary, reads the directory and then builds each line with memberListLine,
 * which fills in the name and alias and hands the rest to loadModuleColumns or ispfColumns. A
 * message data set ends early with its text instead of members.
 */
#include "frontend/member_list_report.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <span>

#include "codepage/utf8_text.h"
#include "codepage/active_code_pages.h"
#include "common/standard_streams.h"
#include "extract/content_survey.h"
#include "frontend/console_prompts.h"
#include "loadmod/load_module_attributes.h"
#include "xmit/pds_directory.h"
#include "xmit/summary_report.h"

namespace opl {

namespace {

constexpr std::size_t LOAD_LINE_LENGTH = 77;

// Packed decimal of all the bytes; false when a digit or the sign is not valid.
bool packedValue(ByteView p, std::int64_t& value, std::uint8_t& sign) {
    // Every half byte but the last is a digit, the last is the sign: X'0124032F' gives 124032 with
    // sign F. D makes the value negative, C and F leave it positive, any other sign fails. value
    // and sign may have been changed even when the result is false.
    value = 0;
    const std::size_t n = p.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t byte = *p.u8(i);
        const std::uint8_t high = byte >> 4, low = byte & 0x0F;
        if (high > 9) return false;
        value = value * 10 + high;
        if (i + 1 < n) {
            if (low > 9) return false;
            value = value * 10 + low;
        } else {
            sign = low;
        }
    }
    if (sign == 0x0D) value = -value;
    else if (sign != 0x0C && sign != 0x0F) return false;
    return true;
}

// Overwrites n characters from column on and first widens a shorter line with blanks, so a field
// can be placed beyond the current end.
void putTranslated(const TranslationTables& tables, std::string& line, std::size_t column, const std::uint8_t* ebcdic,
                   std::size_t n) {
    if (line.size() < column + n) line.resize(column + n, ' ');
    for (std::size_t i = 0; i < n; ++i) line[column + i] = static_cast<char>(tables.ebcdicToAscii[ebcdic[i]]);
}

void putText(std::string& line, std::size_t column, const char* text) {
    const std::size_t n = std::strlen(text);
    if (line.size() < column + n) line.resize(column + n, ' ');
    line.replace(column, n, text);
}

// Expects the name and alias in the first 18 columns. A program object adds nothing, so its line
// ends there.
void loadModuleColumns(std::string& line, const MemberEntry& entry) {
    const LoadModuleAttributes a = decodeLoadModuleAttributes(entry);
    if (a.programObject) return;
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "  %.6lX  %.6lX", static_cast<unsigned long>(a.moduleSize),
                  static_cast<unsigned long>(a.entryPoint));
    putText(line, 18, numbers);
    line.resize(LOAD_LINE_LENGTH, ' ');
    static const char* const amodes[] = {"24", "64", "31", "ANY"};
    putText(line, 37, amodes[a.amode & 3]);
    putText(line, 44, a.rmodeAny ? "ANY" : "24");
    if (a.acPresent) {
        char code[8];
        std::snprintf(code, sizeof code, "%03u", static_cast<unsigned>(a.authorizationCode));
        // Blanks a leading zero: 1 is shown as 01 and 128 in full. Starting at 49 puts the last
        // two digits under the heading AC at 50.
        if (code[0] == '0') code[0] = ' ';
        putText(line, 49, code);
    }
    // NE and NX share column 75; NX is set only without NE, so neither overwrites the other.
    const struct {
        bool set;
        std::size_t column;
        const char* text;
    } codes[] = {
        {a.refreshable, 54, "RF"}, {a.reentrant, 57, "RN"},    {a.reusable, 60, "RU"}, {a.test, 63, "TS"},
        {a.onlyLoadable, 66, "OL"}, {a.overlay, 69, "OV"},     {a.scatter, 72, "SC"},
        {a.notEditable, 75, "NE"}, {!a.notEditable && a.notExecutable, 75, "NX"},
    };
    for (const auto& c : codes)
        if (c.set) putText(line, c.column, c.text);
}

// ISPF statistics in the user data: version and modification level at 12 and 13, the
// dates created and last changed (packed 0CYYDDDF) at 16 and 20, the time changed at 24
// and 25, the user at 32 to 39.
void ispfColumns(const TranslationTables& tables, std::string& line, const MemberEntry& entry) {
    const std::optional<IspfStatistics> stats = decodeIspfStatistics(tables, entry);
    if (!stats) return;
    char text[96];
    // The time bytes are packed decimal, so hexadecimal prints their digits: X'14' and X'05' show
    // as 14:05. The text is 41 characters long, which from column 18 leads exactly to the user at
    // column 59.
    std::snprintf(text, sizeof text, "  %3u.%03u  %s  %s %.2X:%.2X  ", stats->version, stats->modification,
                  stats->created.c_str(), stats->changed.c_str(), static_cast<unsigned>(stats->hour),
                  static_cast<unsigned>(stats->minute));
    putText(line, 18, text);
    if (!stats->user.empty()) {
        // decodeIspfStatistics has made sure of at least 40 bytes, so bytes 32 to 39 are there to
        // read.
        putTranslated(tables, line, 59, entry.bytes.data() + 32, 8);
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) line.pop_back();
    }
}

// "binary" with libmagic's kind, else the content's name.
std::string contentLabel(const MemberContent& content) {
    std::string label = contentName(content.kind);
    if (content.kind == ContentKind::binary) label += " " + content.mime;
    return label;
}

}  // namespace

// Turns four bytes 0CYYDDDF, with C counting centuries from 1900, into yyyy-mm-dd: X'0124032F' is
// day 32 of 2024, thus 2024-02-01. No value means the bytes are not an accepted date, while a zero
// date is valid and gives ten blanks that keep the columns in line.
std::optional<std::string> formatPackedDate(ByteView date) {
    std::int64_t value = 0;
    std::uint8_t sign = 0;
    if (date.size() != 4 || !packedValue(date, value, sign) || value < 0 || value > 150000 || sign != 0x0F) return std::nullopt;
    if (value == 0) return std::string(10, ' ');
    const unsigned year = static_cast<unsigned>(value / 1000 + 1900);
    // In a common year, days after 28 February skip the table's 29th: day 60 of 2023 becomes 61
    // and ends as 03-01, and day 366 becomes 367 and is refused. Dividing by four is enough for
    // the years accepted, 1975 to 2049.
    unsigned day = static_cast<unsigned>(value % 1000);
    // The month table always counts 29 days for February.
    if (year % 4 != 0 && day > 59) ++day;
    if (year < 1975 || day == 0 || day > 366) return std::nullopt;
    static const unsigned lengths[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned month = 0;
    while (month < 11 && day > lengths[month]) day -= lengths[month++];
    char text[40];
    std::snprintf(text, sizeof text, "%u-%.2u-%.2u", year, month + 1, day);
    return std::string(text);
}

// The low five bits of the indicator count the halfwords of user data after the 12 fixed bytes;
// ISPF statistics take 14 or 15. sub fails when the entry is shorter than the 40 or 42 bytes this
// needs, and all later offsets, the highest being 39, rely on that. User data of this length
// without two valid dates is not taken for statistics.
std::optional<IspfStatistics> decodeIspfStatistics(const TranslationTables& tables, const MemberEntry& entry) {
    const std::uint32_t halfwords = entry.indicator() & 0x1F;
    if (halfwords != 14 && halfwords != 15) return std::nullopt;
    const std::optional<ByteView> b =
        ByteView(entry.bytes.data(), std::min<std::size_t>(entry.length, entry.bytes.size())).sub(0, 12 + 2 * halfwords);
    if (!b) return std::nullopt;
    auto created = formatPackedDate(*b->sub(16, 4));
    auto changed = formatPackedDate(*b->sub(20, 4));
    if (!created || !changed) return std::nullopt;
    IspfStatistics s;
    s.version = *b->u8(12);
    s.modification = *b->u8(13);
    // Hour, minute and seconds stay packed: the report prints hour and minute in hexadecimal, and
    // the JSON listing checks and converts all three.
    s.seconds = *b->u8(15);
    s.created = std::move(*created);
    s.changed = std::move(*changed);
    s.hour = *b->u8(24);
    s.minute = *b->u8(25);
    s.lines = *b->u16(26);
    s.initialLines = *b->u16(28);
    s.modifiedLines = *b->u16(30);
    // X'40' is the EBCDIC blank; a first byte at or below it means no user.
    if (*b->u8(32) > 0x40) {
        for (std::size_t i = 0; i < 8; ++i) s.user.push_back(static_cast<char>(tables.ebcdicToAscii[*b->u8(32 + i)]));
        while (!s.user.empty() && static_cast<unsigned char>(s.user.back()) <= 0x20) s.user.pop_back();
    }
    return s;
}

// Builds an index for a single line; a caller that prints many lines passes its own to the other
// overload.
std::string memberListLine(const TranslationTables& tables, const DataSetEntry& dataSet, std::size_t index) {
    return memberListLine(tables, dataSet, index, MemberIndex(dataSet.directory));
}

std::string memberListLine(const TranslationTables& tables, const DataSetEntry& dataSet, std::size_t index,
                           const MemberIndex& members) {
    const MemberEntry& entry = dataSet.directory[index];
    std::string line(18, ' ');
    putTranslated(tables, line, 0, entry.name(), 8);
    if (entry.isAlias()) {
        // The first main member in directory order with the alias's TTR.
        const std::span<const std::uint32_t> mains = members.mainEntries(entryTtr(entry));
        if (!mains.empty()) putTranslated(tables, line, 10, dataSet.directory[mains.front()].name(), 8);
        else putText(line, 10, "????????");
    }
    if (dataSet.loadLibrary) loadModuleColumns(line, entry);
    else ispfColumns(tables, line, entry);
    return line;
}

ReturnCode printMemberList(XmitFile& file, std::uint32_t dataSetNumber, bool withContent) {
    std::uint32_t number = dataSetNumber;
    if (number == 0) {
        if (file.dataSetCount() == 1) {
            number = 1;
        } else {
            // askNumber is given signed 32-bit limits, so a larger count is cut to the largest of
            // them instead of turning negative.
            const std::int32_t maximum = file.dataSetCount() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(file.dataSetCount());
            const std::int32_t answer = askNumber("Transmitted data set number? [1]: ", 1, 1, maximum, "-file");
            if (answer == ANSWER_END_OF_INPUT) return RC_DAMAGED;
            if (answer == ANSWER_QUIT) return RC_REFUSED;
            number = static_cast<std::uint32_t>(answer);
        }
    }
    if (number > file.dataSetCount()) {
        printError("Data set %u not transmitted!\n", number);
        return RC_REFUSED;
    }
    if (const ReturnCode rc = printSummaryReport(file, number); rc != RC_OK) return rc;
    // number is not 0 here, so number - 1 cannot wrap.
    if (number <= file.dataSets().size() && !file.dataSets()[number - 1].messageText.empty()) {
        const std::string text = reportText(file.codePages(), file.dataSets()[number - 1].messageText);
        writeReport("\n");
        writeReport(text);
        return RC_OK;
    }
    const Result<const DataSetEntry*> read = file.directory(number);
    if (read.failed()) {
        printError("%s\n", read.message().c_str());
        return RC_REFUSED;
    }
    const DataSetEntry* dataSet = read.value();
    if (dataSet->directory.empty()) {
        printError("Partitioned data set %u is empty!\n", number);
        return RC_WARNING;
    }
    // The content column comes after the longest line of either kind of library.
    const std::size_t contentColumn = dataSet->loadLibrary ? LOAD_LINE_LENGTH + 2 : 69;
    std::vector<std::optional<MemberContent>> contents;
    if (withContent) contents = surveyMemberContents(file, *dataSet);
    std::string heading = dataSet->loadLibrary
                              ? "\nMember    Alias of  Size    Entry   AMODE  RMODE  AC  ------Attributes-------"
                              : "\nMember    Alias of  Ver.Mod  -Created--  --Last Changed--  User";
    // The heading begins with a line end, which counts in its size but not as a column; hence the
    // 1. For a load library 80 - 78 blanks bring Content to column 79.
    if (withContent) heading.append(contentColumn + 1 - heading.size(), ' ').append("Content");
    writeReport((heading + "\n").c_str());
    const MemberIndex members(dataSet->directory);
    for (std::size_t i = 0; i < dataSet->directory.size(); ++i) {
        std::string line = memberListLine(file.codePages().tables, *dataSet, i, members);
        if (withContent) {
            line.resize(contentColumn, ' ');
            line += contents[i] ? contentLabel(*contents[i]) : "?";
        }
        // Converted only after the padding, which counts bytes: a character of several UTF-8 bytes
        // would otherwise shift the content column.
        if (file.codePages().utf8) line = asciiTextToUtf8(file.codePages(), line);
        line.push_back('\n');
        writeReport(line);
    }
    if (dataSet->directory.size() == 1) writeReport("1 member\n");
    else printReport("%u members\n", static_cast<unsigned>(dataSet->directory.size()));
    return RC_OK;
}

}  // namespace opl
