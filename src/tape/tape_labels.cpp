/*
 * Recognizes standard tape labels and turns their fixed EBCDIC columns into fields. Every field
 * goes through labelText, which translates it to ASCII; the parsers check the block's length and
 * identifier first, then the form of the digits, and only then convert numbers. Failures name the
 * field and the label but no offset, since a parser sees nothing but the block. Offsets in the
 * code count from 0.
 */
#include "tape/tape_labels.h"

#include <cstring>

#include "codepage/translation_tables.h"

namespace opl {

namespace {

// The labels hold letters, digits and blanks only; the built-in table is right for them
// whatever code pages the run chose.
std::string labelText(ByteView block, std::size_t offset, std::size_t length) {
    const TranslationTables& tables = defaultTranslationTables();
    std::string text;
    // When the block has no such range the text stays empty, so callers check the block's length
    // before they index into a result.
    if (const std::optional<ByteView> field = block.sub(offset, length))
        for (std::uint8_t byte : field->span()) text += static_cast<char>(tables.ebcdicToAscii[byte]);
    return text;
}

// Cuts blanks at the end only; a field of nothing but blanks becomes empty.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool allDigits(const std::string& text) {
    // An empty text must not pass, because std::stoul throws when it finds no digits.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool allBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

template <class T>
Result<T> badField(const std::string& label, const char* field) {
    return Result<T>::failure(RC_DAMAGED, std::string("bad digits in the ") + field + " of the " + label + " label");
}

// A date as the label has it: all blank, or blank or century digit, then YYDDD.
bool validDate(const std::string& date) {
    if (allBlank(date)) return true;
    // The blank test above also catches an empty text, so date[0] exists here. " 21068" passes: a
    // blank, then five digits.
    return (date[0] == ' ' || (date[0] >= '0' && date[0] <= '9')) && allDigits(date.substr(1));
}

}  // namespace

bool isTapeLabel(ByteView block, const char* name) {
    return block.size() == TAPE_LABEL_LENGTH && labelText(block, 0, 4) == name;
}

bool isDataSetLabel(ByteView block) {
    if (block.size() != TAPE_LABEL_LENGTH) return false;
    const std::string id = labelText(block, 0, 4);
    const std::string kind = id.substr(0, 3);
    // The length check guarantees four characters in id, so id[3] can be read. "UHL8" is accepted,
    // "HDR0" is not.
    return (kind == "HDR" || kind == "EOF" || kind == "EOV" || kind == "UHL" || kind == "UTL") && id[3] >= '1' &&
           id[3] <= '9';
}

bool isVolumeLabel(ByteView block) {
    if (block.size() != TAPE_LABEL_LENGTH) return false;
    const std::string id = labelText(block, 0, 4);
    return (id.substr(0, 3) == "VOL" || id.substr(0, 3) == "UVL") && id[3] >= '1' && id[3] <= '9';
}

Result<VolumeLabel> parseVolumeLabel(ByteView block) {
    if (!isTapeLabel(block, "VOL1")) return Result<VolumeLabel>::failure(RC_DAMAGED, "not a VOL1 label");
    return VolumeLabel{trimmed(labelText(block, 4, 6)), trimmed(labelText(block, 41, 10))};
}

// The three labels share one layout, so one parser serves header and trailer; the block count
// matters to the caller for the trailer.
Result<DataSetLabel1> parseDataSetLabel1(ByteView block) {
    const std::string id = labelText(block, 0, 4);
    if (block.size() != TAPE_LABEL_LENGTH || (id != "HDR1" && id != "EOF1" && id != "EOV1"))
        return Result<DataSetLabel1>::failure(RC_DAMAGED, "not a HDR1, EOF1 or EOV1 label");
    DataSetLabel1 label;
    label.name = trimmed(labelText(block, 4, 17));
    label.volumeSerial = trimmed(labelText(block, 21, 6));
    const std::string volumeSequence = labelText(block, 27, 4);
    const std::string fileSequence = labelText(block, 31, 4);
    const std::string blockCount = labelText(block, 54, 6);
    label.created = labelText(block, 41, 6);
    label.expires = labelText(block, 47, 6);
    label.systemCode = trimmed(labelText(block, 60, 13));
    if (!allDigits(volumeSequence)) return badField<DataSetLabel1>(id, "volume sequence");
    if (!allDigits(fileSequence)) return badField<DataSetLabel1>(id, "data set sequence");
    if (!validDate(label.created)) return badField<DataSetLabel1>(id, "creation date");
    if (!validDate(label.expires)) return badField<DataSetLabel1>(id, "expiration date");
    if (!allDigits(blockCount)) return badField<DataSetLabel1>(id, "block count");
    // The digit checks above keep these conversions from throwing, and four to six digits fit in
    // 32 bits. They read base 10, so "0012" is 12 despite its leading zeros.
    label.volumeSequence = static_cast<std::uint32_t>(std::stoul(volumeSequence));
    label.fileSequence = static_cast<std::uint32_t>(std::stoul(fileSequence));
    label.blockCount = std::stoull(blockCount);
    return label;
}

Result<DataSetLabel2> parseDataSetLabel2(ByteView block) {
    const std::string id = labelText(block, 0, 4);
    if (block.size() != TAPE_LABEL_LENGTH || (id != "HDR2" && id != "EOF2" && id != "EOV2"))
        return Result<DataSetLabel2>::failure(RC_DAMAGED, "not a HDR2, EOF2 or EOV2 label");
    DataSetLabel2 label;
    label.recordFormat = labelText(block, 4, 1)[0];
    // std::strchr also finds the terminator of its list, so a zero character would count as a
    // match without the second test. The two checks further down need it for the same reason.
    if (std::strchr("FVUD", label.recordFormat) == nullptr || label.recordFormat == '\0')
        return Result<DataSetLabel2>::failure(RC_DAMAGED, "bad record format in the " + id + " label");
    const std::string blockLength = labelText(block, 5, 5);
    const std::string recordLength = labelText(block, 10, 5);
    const std::string largeBlock = labelText(block, 70, 10);
    if (!allDigits(blockLength)) return badField<DataSetLabel2>(id, "block length");
    if (!allDigits(recordLength)) return badField<DataSetLabel2>(id, "record length");
    if (!allBlank(largeBlock) && !allDigits(largeBlock)) return badField<DataSetLabel2>(id, "large block length");
    label.blockLength = static_cast<std::uint32_t>(std::stoul(blockLength));
    label.recordLength = static_cast<std::uint32_t>(std::stoul(recordLength));
    // Blocks beyond the five digits give their length in the ten at the end; a larger
    // number than a block can be is damage too.
    if (allDigits(largeBlock)) {
        // Ten digits can reach 9999999999, which fits here but not in 32 bits, so the value is
        // held to 2147483647 before the cast.
        const unsigned long long large = std::stoull(largeBlock);
        if (large > 0xFFFFFFFFull / 2) return badField<DataSetLabel2>(id, "large block length");
        // A zero leaves the five-digit length in force: "32760" with "0000000000" gives 32760,
        // while "00000" with "0000262144" gives 262144.
        if (large != 0) label.blockLength = static_cast<std::uint32_t>(large);
    }
    // Kept at its full 17 characters, blanks included, unlike the trimmed names of the other
    // labels.
    label.jobAndStep = labelText(block, 17, 17);
    label.controlCharacter = labelText(block, 36, 1)[0];
    label.blockAttribute = labelText(block, 38, 1)[0];
    if (std::strchr("AM ", label.controlCharacter) == nullptr || label.controlCharacter == '\0')
        return Result<DataSetLabel2>::failure(RC_DAMAGED, "bad control character in the " + id + " label");
    if (std::strchr("BSR ", label.blockAttribute) == nullptr || label.blockAttribute == '\0')
        return Result<DataSetLabel2>::failure(RC_DAMAGED, "bad block attribute in the " + id + " label");
    return label;
}

}  // namespace opl
