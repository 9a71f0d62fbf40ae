/*
 * Prints the summary of a tape image, either as a text report or as one JSON object. The requested
 * number is checked first; then a survey identifies the content of the listed files, and only
 * after it has succeeded are the warnings and the summary written. Both output forms take the same
 * survey list, plus the image for its path, volume and file count. The returned code is the
 * image's severity, unless the number is out of range or the survey fails.
 */
#include "frontend/tape_summary.h"

#include <optional>
#include <string>
#include <vector>

#include "codepage/utf8_text.h"
#include "common/json_writer.h"
#include "common/standard_streams.h"
#include "tape/label_date.h"
#include "tape/tape_file_content.h"

namespace opl {

namespace {

// The pointer is borrowed from image.files(), so an entry is valid only while that list stays in
// place and unchanged.
struct ListedFile {
    const TapeFile* file = nullptr;
    TapeContent content = TapeContent::SEQUENTIAL;
};

// Named like the data set types of a transmitted file's summary.
const char* contentTypeName(TapeContent content) {
    switch (content) {
        case TapeContent::UNLOAD: return "PDS";
        case TapeContent::TRANSMITTED: return "Transmitted";
        case TapeContent::SEQUENTIAL: return "Sequential";
    }
    // Taken for a value that no case names, so that the caller still gets a printable string.
    return "Sequential";
}

// What each listed file holds, told from its first record; damage there fails the
// listing before anything is printed.
Result<std::vector<ListedFile>> surveyFiles(TapeImage& image, std::uint32_t number) {
    std::vector<ListedFile> listed;
    for (const TapeFile& file : image.files()) {
        // Number 0 keeps every file; with number 2, a file numbered 1 or 3 is skipped before its
        // content is read.
        if (number != 0 && file.number != number) continue;
        Result<TapeContent> content = identifyTapeFile(image, file);
        if (content.failed()) return content.failureValue();
        listed.push_back({&file, content.value()});
    }
    return listed;
}

// Without labels nothing is known of a file but its blocks.
std::optional<std::uint32_t> labelLength(const TapeFile& file, std::uint32_t length) {
    if (!file.labeled) return std::nullopt;
    return length;
}

void printFile(const ListedFile& listed, bool numbered) {
    const TapeFile& file = *listed.file;
    if (numbered) printReport("\nData Set:  %u\n", file.number);
    printReport("Type:      %s\n", contentTypeName(listed.content));
    if (!file.name.empty()) printReport("DSN:       %s\n", reportText(file.name).c_str());
    printReport("RECFM:     %s\n", file.recordFormatLetters().c_str());
    if (const auto lrecl = labelLength(file, file.recordLength)) printReport("LRECL:     %u\n", *lrecl);
    if (const auto blksize = labelLength(file, file.blockSize)) printReport("BLKSIZE:   %u\n", *blksize);
    if (const auto created = labelDate(file.created)) printReport("Created:   %s\n", created->c_str());
    printReport("Blocks:    %llu\n", static_cast<unsigned long long>(file.blocksRead));
}

void printReportText(const TapeImage& image, const std::vector<ListedFile>& listed, std::uint32_t number) {
    printReport("File:      %s\n", image.path().c_str());
    const TapeVolume& volume = image.volume();
    if (volume.labeled) {
        const std::string serial = reportText(volume.serial), owner = reportText(volume.owner);
        printReport("Volume:    %s\nOwner:     %s\n", serial.empty() ? "(unknown)" : serial.c_str(),
                    owner.empty() ? "(unknown)" : owner.c_str());
    } else {
        printReport("Volume:    (no labels)\n");
    }
    // The count is that of the whole image, not of the list. With file 2 of three requested, the
    // one file shown therefore still gets its "Data Set:" heading, while the total is printed only
    // when no number was given.
    const std::size_t count = image.files().size();
    if (number == 0 && count != 1) printReport("Tape data sets: %zu\n", count);
    for (const ListedFile& file : listed) printFile(file, count != 1);
}

// Empty text is written as null, so the key is present either way.
void textOrNull(JsonWriter& json, const char* key, const std::string& ascii) {
    json.key(key);
    if (ascii.empty()) json.null();
    else json.string(asciiTextToUtf8(ascii));
}

void numberOrNull(JsonWriter& json, const char* key, std::optional<std::uint32_t> value) {
    json.key(key);
    if (value) json.number(*value);
    else json.null();
}

void printJson(const TapeImage& image, const std::vector<ListedFile>& listed) {
    JsonWriter json;
    json.beginObject();
    json.key("file");
    // A path can hold bytes that are not UTF-8, which JSON text does not allow, so it goes through
    // a conversion first.
    json.string(wellFormedUtf8(image.path()));
    json.key("volume");
    if (image.volume().labeled) {
        json.beginObject();
        textOrNull(json, "serial", image.volume().serial);
        textOrNull(json, "owner", image.volume().owner);
        json.endObject();
    } else {
        json.null();
    }
    json.key("dataSetCount");
    json.number(static_cast<std::int64_t>(image.files().size()));
    json.key("dataSets");
    json.beginArray();
    // The range is evaluated before the loop variable comes into scope: the second `listed` is the
    // parameter, which the variable then hides inside the body.
    for (const ListedFile& listed : listed) {
        const TapeFile& file = *listed.file;
        json.beginObject();
        json.key("number");
        json.number(file.number);
        json.key("type");
        json.string(contentTypeName(listed.content));
        textOrNull(json, "dsn", file.name);
        textOrNull(json, "recfm", file.recordFormatLetters());
        numberOrNull(json, "lrecl", labelLength(file, file.recordLength));
        numberOrNull(json, "blksize", labelLength(file, file.blockSize));
        // A missing date becomes empty text here and so ends up as null.
        textOrNull(json, "created", labelDate(file.created).value_or(""));
        json.key("blocks");
        json.number(static_cast<std::int64_t>(file.blocksRead));
        json.endObject();
    }
    json.endArray();
    json.endObject();
    writeReport(json.finish());
}

}  // namespace

ReturnCode printTapeSummary(TapeImage& image, const RunOptions& options) {
    const std::uint32_t number = options.dataSetNumber;
    // Number 0 passes this test. For file 4 of three, the text form still shows the volume with an
    // empty list; printReportText leaves out the total for a number other than 0, so it is printed
    // here. With JSON only the error appears.
    if (number > image.files().size()) {
        if (!options.json) {
            printReportText(image, {}, number);
            printReport("Tape data sets: %zu\n", image.files().size());
        }
        printError("Data set %u is not on the tape!\n", number);
        return RC_REFUSED;
    }
    Result<std::vector<ListedFile>> listed = surveyFiles(image, number);
    if (listed.failed()) {
        printError("%s: %s\n", image.path().c_str(), listed.message().c_str());
        return listed.severity();
    }
    for (const Failure& warning : image.warnings()) printError("%s: %s\n", image.path().c_str(), warning.message.c_str());
    if (options.json) printJson(image, listed.value());
    else printReportText(image, listed.value(), number);
    return image.severity();
}

}  // namespace opl
