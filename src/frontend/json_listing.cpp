/*
 * Builds the JSON form of the summary and of the member list. Both go through one JsonWriter in a
 * fixed order: beginDocument opens the root object and the dataSets array, writeDataSet adds an
 * object per chosen data set, and endDocument closes both and returns the text. The document stays
 * in memory until it is complete, so a refused request puts nothing on standard output.
 */
#include "frontend/json_listing.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

#include "codepage/utf8_text.h"
#include "codepage/active_code_pages.h"
#include "common/json_writer.h"
#include "common/string_format.h"
#include "common/standard_streams.h"
#include "extract/content_survey.h"
#include "frontend/member_list_report.h"
#include "loadmod/load_module_attributes.h"
#include "xmit/member_index.h"
#include "xmit/pds_directory.h"

namespace opl {

namespace {

// Writes the key in either case, so a reader finds it with null rather than not at all when the
// value is empty.
void textOrNull(const ActiveCodePages& pages, JsonWriter& json, const char* key, const std::string& ascii) {
    json.key(key);
    if (ascii.empty()) json.null();
    else json.string(asciiTextToUtf8(pages, ascii));
}

bool allDigits(const std::string& s) {
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

// INMFTIME yyyymmddhhmmss (or its first 8 or 12 digits) in ISO 8601; none otherwise.
std::optional<std::string> isoTime(const std::string& t) {
    // Checking the digits and the length first keeps every substr below inside the string.
    // 20240131093000 becomes 2024-01-31T09:30:00, 202401310930 stops at the minutes and 20240131
    // gives the date alone.
    if (!allDigits(t) || (t.size() != 8 && t.size() != 12 && t.size() != 14)) return std::nullopt;
    std::string iso = t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
    if (t.size() >= 12) iso += "T" + t.substr(8, 2) + ":" + t.substr(10, 2);
    if (t.size() == 14) iso += ":" + t.substr(12, 2);
    return iso;
}

// A packed byte of two decimal digits, or none.
std::optional<unsigned> packedByte(std::uint8_t b) {
    // Each half of the byte is one digit: X'59' gives 59, X'5A' gives none.
    if ((b >> 4) > 9 || (b & 0x0F) > 9) return std::nullopt;
    return (b >> 4) * 10u + (b & 0x0Fu);
}

// The last change as yyyy-mm-ddThh:mm[:ss]; the time is left out when its bytes are not
// a valid time of day.
std::string changedTime(const IspfStatistics& s) {
    // Hour X'14', minute X'05' and seconds X'07' add T14:05:07 to the date. An hour of X'24'
    // leaves the date alone, and seconds of X'60' are dropped while hour and minute stay.
    const auto hour = packedByte(s.hour), minute = packedByte(s.minute), seconds = packedByte(s.seconds);
    if (!hour || !minute || *hour > 23 || *minute > 59) return s.changed;
    char time[16];
    std::snprintf(time, sizeof time, "T%02u:%02u", *hour, *minute);
    std::string iso = s.changed + time;
    if (seconds && *seconds <= 59) {
        std::snprintf(time, sizeof time, ":%02u", *seconds);
        iso += time;
    }
    return iso;
}

// Names are eight EBCDIC bytes padded with blanks. The blanks are cut after the translation, when
// they are ASCII blanks; a name of blanks only comes back empty.
std::string memberName(const ActiveCodePages& pages, const MemberEntry& entry) {
    std::string name;
    for (std::size_t i = 0; i < 8; ++i) name.push_back(static_cast<char>(pages.toAscii(entry.name()[i])));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// formatPackedDate gives ten blanks for a zero date, which suits the columns of the report but has
// to be null here.
void writeDateOrNull(JsonWriter& json, const char* key, const std::string& date) {
    json.key(key);
    if (date.empty() || date[0] == ' ') json.null();
    else json.string(date);
}

void writeIspf(const ActiveCodePages& pages, JsonWriter& json, const IspfStatistics& s) {
    json.beginObject();
    json.key("version");
    json.number(s.version);
    json.key("modification");
    json.number(s.modification);
    writeDateOrNull(json, "created", s.created);
    writeDateOrNull(json, "changed", s.changed[0] == ' ' ? s.changed : changedTime(s));
    json.key("lines");
    json.number(s.lines);
    json.key("initialLines");
    json.number(s.initialLines);
    json.key("modifiedLines");
    json.number(s.modifiedLines);
    textOrNull(pages, json, "user", s.user);
    json.endObject();
}

// For a program object the value ends after programObject; the other keys are absent, not null.
void writeLoadModule(JsonWriter& json, const MemberEntry& entry) {
    const LoadModuleAttributes a = decodeLoadModuleAttributes(entry);
    json.beginObject();
    json.key("programObject");
    json.boolean(a.programObject);
    if (!a.programObject) {
        static const char* const amodes[] = {"24", "64", "31", "ANY"};
        json.key("size");
        json.number(a.moduleSize);
        json.key("entryPoint");
        json.number(a.entryPoint);
        json.key("amode");
        // The mask keeps the index within the four names: 0 is 24, 1 is 64, 2 is 31 and 3 is ANY.
        json.string(amodes[a.amode & 3]);
        json.key("rmode");
        json.string(a.rmodeAny ? "ANY" : "24");
        json.key("authorizationCode");
        if (a.acPresent) json.number(a.authorizationCode);
        else json.null();
        json.key("attributes");
        json.beginArray();
        // NX appears only without NE, as in the text report, where both share a column: a module
        // with both flags set lists NE alone.
        const struct {
            bool set;
            const char* code;
        } codes[] = {
            {a.refreshable, "RF"}, {a.reentrant, "RN"},    {a.reusable, "RU"}, {a.test, "TS"},
            {a.onlyLoadable, "OL"}, {a.overlay, "OV"},     {a.scatter, "SC"},
            {a.notEditable, "NE"}, {!a.notEditable && a.notExecutable, "NX"},
        };
        for (const auto& c : codes)
            if (c.set) json.string(c.code);
        json.endArray();
    }
    json.endObject();
}

// contents runs parallel to the directory: element i belongs to member i. It may be shorter or
// empty, and a member without an element gets null as its content. The index is built once for all
// alias lookups.
void writeMembers(const ActiveCodePages& pages, JsonWriter& json, const DataSetEntry& d, const std::vector<std::optional<MemberContent>>& contents) {
    json.key("loadLibrary");
    json.boolean(d.loadLibrary);
    json.key("members");
    json.beginArray();
    const MemberIndex index(d.directory);
    for (std::size_t i = 0; i < d.directory.size(); ++i) {
        const MemberEntry& entry = d.directory[i];
        json.beginObject();
        textOrNull(pages, json, "name", memberName(pages, entry));
        json.key("alias");
        json.boolean(entry.isAlias());
        json.key("aliasOf");
        // The first main member in directory order with the alias's TTR.
        const auto mains = entry.isAlias() ? index.mainEntries(entryTtr(entry)) : std::span<const std::uint32_t>();
        // Null stands both for a member that is no alias and for an alias whose main member is not
        // in the directory; the alias key tells them apart.
        if (!mains.empty()) json.string(asciiTextToUtf8(pages, memberName(pages, d.directory[mains.front()])));
        else json.null();
        if (d.loadLibrary) {
            json.key("loadModule");
            writeLoadModule(json, entry);
        } else {
            json.key("ispf");
            if (const auto stats = decodeIspfStatistics(pages.tables, entry)) writeIspf(pages, json, *stats);
            else json.null();
        }
        json.key("content");
        if (i < contents.size() && contents[i]) {
            json.string(contentName(contents[i]->kind));
            if (contents[i]->kind == ContentKind::binary) {
                json.key("kind");
                json.string(contents[i]->mime);
            }
        } else {
            json.null();
        }
        json.endObject();
    }
    json.endArray();
}

void writeDataSet(const ActiveCodePages& pages, JsonWriter& json, const DataSetEntry& d, bool withMembers,
                  const std::vector<std::optional<MemberContent>>& contents = {}) {
    json.beginObject();
    json.key("number");
    json.number(d.fileNumber);
    json.key("type");
    json.string(dataSetTypeName(d.type));
    json.key("encrypted");
    json.boolean(d.encrypted);
    textOrNull(pages, json, "dsn", d.dsn);
    textOrNull(pages, json, "member", d.memberName);
    textOrNull(pages, json, "recfm", d.recfm);
    json.key("lrecl");
    // -1 stands for no value and is written as null; it has to be caught before the cast, which
    // would turn it into 4294967295.
    if (d.lrecl == -1) json.null();
    else json.number(static_cast<std::uint32_t>(d.lrecl));
    json.key("blksize");
    if (d.blksize == -1) json.null();
    else json.number(static_cast<std::uint32_t>(d.blksize));
    if (d.type == TYPE_MESSAGES) {
        json.key("messages");
        json.string(asciiTextToUtf8(pages, d.messageText));
    }
    if (withMembers) writeMembers(pages, json, d, contents);
    json.endObject();
}

void beginDocument(JsonWriter& json, const XmitFile& file) {
    const ActiveCodePages& pages = file.codePages();
    json.beginObject();
    json.key("file");
    json.string(wellFormedUtf8(file.path()));
    json.key("origin");
    json.beginObject();
    textOrNull(pages, json, "node", file.fromNode());
    textOrNull(pages, json, "user", file.fromUser());
    json.key("time");
    if (const auto iso = isoTime(file.timeStamp())) json.string(*iso);
    else json.null();
    json.endObject();
    // This is the count for the whole file, even when dataSets holds just the one asked for.
    json.key("dataSetCount");
    json.number(file.dataSetCount());
    json.key("dataSets");
    json.beginArray();
}

std::string endDocument(JsonWriter& json) {
    json.endArray();
    json.endObject();
    return json.finish();
}

}  // namespace

ReturnCode printJsonSummary(const XmitFile& file, std::uint32_t dataSetNumber) {
    if (dataSetNumber > file.dataSetCount()) {
        printError("Data set %u not transmitted!\n", dataSetNumber);
        return RC_REFUSED;
    }
    JsonWriter json;
    beginDocument(json, file);
    for (const DataSetEntry& d : file.dataSets())
        if (dataSetNumber == 0 || d.fileNumber == dataSetNumber) writeDataSet(file.codePages(), json, d, false);
    writeReport(endDocument(json));
    return RC_OK;
}

ReturnCode printJsonMemberList(XmitFile& file, std::uint32_t dataSetNumber) {
    JsonMemberList list = buildJsonMemberList(file, dataSetNumber);
    // Messages and document do not exclude each other: an empty library gives a warning and is
    // still listed. A refused list has an empty document, and then nothing is written.
    for (const std::string& message : list.messages) printError("%s\n", message.c_str());
    if (!list.document.empty()) writeReport(list.document);
    return list.returnCode;
}

// Works in three passes over the data sets: read the directories, survey the members' contents,
// write the document. listed and contents are indexed by position in file.dataSets(), not by file
// number, and carry the results from pass to pass.
JsonMemberList buildJsonMemberList(XmitFile& file, std::uint32_t dataSetNumber) {
    JsonMemberList list;
    if (dataSetNumber > file.dataSetCount() || dataSetNumber > file.dataSets().size()) {
        list.messages.push_back(formatText("Data set %u not transmitted!", dataSetNumber));
        list.returnCode = RC_REFUSED;
        return list;
    }
    // Directories first, so that a failure leaves no half document.
    std::vector<bool> listed(file.dataSets().size(), false);
    for (std::size_t i = 0; i < file.dataSets().size(); ++i) {
        const DataSetEntry& d = file.dataSets()[i];
        if (dataSetNumber != 0 && d.fileNumber != dataSetNumber) continue;
        // A message data set has no directory to read; it stays unlisted and its text is written
        // without members.
        if (d.type == TYPE_MESSAGES) continue;
        // Without -file every data set is shown and only the partitioned ones that can be
        // read have members (an encrypted one cannot).
        if (dataSetNumber == 0 && (d.type != TYPE_PDS || d.encrypted)) continue;
        // When a number is given, a data set that is not partitioned or is encrypted gets here
        // too, and a failed read refuses the list. One failure is enough to refuse the whole
        // document.
        const Result<const DataSetEntry*> read = file.directory(d.fileNumber);
        if (read.failed()) {
            list.messages.push_back(read.message());
            list.returnCode = RC_REFUSED;
            return list;
        }
        if (read.value()->directory.empty()) {
            list.messages.push_back(formatText("Partitioned data set %u is empty!", d.fileNumber));
            // An empty library only raises the return code to a warning; it counts as listed and
            // is written with an empty members array.
            list.returnCode = RC_WARNING;
        }
        listed[i] = true;
    }
    std::vector<std::vector<std::optional<MemberContent>>> contents(file.dataSets().size());
    for (std::size_t i = 0; i < file.dataSets().size(); ++i)
        if (listed[i]) contents[i] = surveyMemberContents(file, file.dataSets()[i]);
    JsonWriter json;
    beginDocument(json, file);
    for (std::size_t i = 0; i < file.dataSets().size(); ++i)
        if (dataSetNumber == 0 || file.dataSets()[i].fileNumber == dataSetNumber)
            writeDataSet(file.codePages(), json, file.dataSets()[i], listed[i], contents[i]);
    list.document = endDocument(json);
    return list;
}

}  // namespace opl
