/*
 * Reads the control records of a TSO TRANSMIT file into a Transmission. readControlRecords() takes
 * INMR01 for the sender and the number of data sets, then the INMR02 group of each data set, and
 * then goes forward to each INMR03 to find where the data starts. The steps share the file's read
 * position, so their order is fixed and each must leave the file where the next one goes on. The
 * fields come from text units, which walkTextUnits() splits up and hands to a callback. The first
 * failure ends the whole read.
 */
#include "xmit/control_records.h"

#include <cstring>
#include <functional>

#include "common/byte_view.h"
#include "codepage/active_code_pages.h"
#include "xmit/unload_header.h"

namespace opl {

namespace {

// One value of a text unit, pointing into the record.
struct TextUnitValue {
    // The callbacks keep no such pointer: what they need is copied into strings, numbers or single
    // bytes.
    const std::uint8_t* data;
    std::size_t length;
};

// Walks the text units from `offset`, calling `visit(key, values)` for each: key (2 bytes),
// number of values (2), then each value as its length (2) and its bytes.
// Returns false when a unit is invalid or runs past the record.
bool walkTextUnits(const XmitFile& file, std::size_t offset,
                   const std::function<void(std::uint32_t, const std::vector<TextUnitValue>&)>& visit) {
    // The callback runs as soon as its unit is complete, so units in front of a bad one have
    // already been stored when false is returned. Callers must then give up the result.
    const ByteView record(file.data(), file.recordLength());
    std::vector<TextUnitValue> values;
    while (offset < record.size()) {
        const std::optional<std::uint32_t> key = record.u16(offset), count = record.u16(offset + 2);
        // A count of zero is valid and calls `visit` with no values, so callbacks check for that
        // before they use v[0].
        if (!key || !count || *count > 32767) return false;
        offset += 4;
        values.clear();
        for (std::uint32_t i = 0; i < *count; ++i) {
            const std::optional<std::uint32_t> length = record.u16(offset);
            // Empty values are refused, so a callback may read the first byte of any value without
            // checking its length.
            if (!length || *length == 0 || *length > 32767) return false;
            const std::optional<ByteView> value = record.sub(offset + 2, *length);
            if (!value) return false;
            values.push_back({value->data(), value->size()});
            // The bytes 00 42 00 01 00 02 00 50 are key X'0042' with one value of two bytes, 80.
            // The offset moves by 4 and then by 2 + 2, eight in all.
            offset += 2 + *length;
        }
        visit(*key, values);
    }
    return true;
}

// Compares the raw EBCDIC bytes, so the active code page has no influence on which records are
// recognized. The digit '2' becomes X'F2'.
bool recordIdIs(const XmitFile& file, char last) {
    static const std::uint8_t prefix[5] = {0xC9, 0xD5, 0xD4, 0xD9, 0xF0};  // "INMR0"
    return file.recordLength() >= 6 && std::memcmp(file.data(), prefix, 5) == 0 &&
           file.data()[5] == static_cast<std::uint8_t>(0xF0 + (last - '0'));
}

}  // namespace

// The top two bits choose the format and the others add letters in a fixed order: X'90' gives "FB"
// and X'54' gives "VBA". With neither top bit set the result is empty, whatever the other bits
// say. A wins over M when both bits are on.
std::string recfmLetters(std::uint8_t b) {
    std::string letters;
    switch (b & 0xC0) {
        case 0x80: letters = "F"; break;
        case 0x40: letters = "V"; break;
        case 0xC0: letters = "U"; break;
        default: return letters;
    }
    if (b & 0x20) letters += 'T';
    if (b & 0x10) letters += 'B';
    if (b & 0x08) letters += 'S';
    if (b & 0x04) letters += 'A';
    else if (b & 0x02) letters += 'M';
    return letters;
}

namespace {

Status damaged(const char* message) { return Status::failure(RC_DAMAGED, message); }

Status readInmr01(XmitFile& file, Transmission& transmission) {
    // A real input error is passed on unchanged; any other failure to read this first record is
    // reported as an invalid file.
    if (Status read = file.readRecord(); read.failed())
        return file.inputFailed() ? read : damaged("Invalid TSO TRANSMIT file (cannot read INMR01 record)");
    if (!file.isControlRecord() || !recordIdIs(file, '1')) return damaged("Invalid TSO TRANSMIT file (bad INMR01 record ID)");
    const TranslationTables& tables = file.codePages().tables;
    // The text units start behind the six-byte record ID.
    const bool valid = walkTextUnits(file, 6, [&](std::uint32_t key, const std::vector<TextUnitValue>& v) {
        if (v.empty()) return;
        switch (key) {
            // The last argument is one more than the characters kept: 9 allows 8, and 15 allows
            // 14.
            case 0x1011: transmission.fromNode = textUnitCharacters(tables, v[0].data, v[0].length, 9); break;
            case 0x1012: transmission.fromUser = textUnitCharacters(tables, v[0].data, v[0].length, 9); break;
            case 0x1024: transmission.timeStamp = textUnitCharacters(tables, v[0].data, v[0].length, 15); break;
            case 0x102F: transmission.dataSetCount = textUnitNumber(v[0].data, v[0].length); break;
            default: break;
        }
    });
    if (!valid) return damaged("Invalid TSO TRANSMIT file (bad INMR01 segment fields)");
    return Status::success();
}

// Reads one INMR02 record and checks it is the one for data set `number`.
Status readInmr02(XmitFile& file, std::uint32_t number) {
    if (Status read = file.readRecord(); read.failed()) return read;
    if (!file.isControlRecord()) return damaged("Invalid TSO TRANSMIT file (missing INMR02 record)");
    if (!recordIdIs(file, '2')) return damaged("Invalid TSO TRANSMIT file (bad INMR02 record ID)");
    // A record too short to hold the number gives an empty optional, which compares unequal and so
    // fails here too.
    if (ByteView(file.data(), file.recordLength()).u32(6) != number)
        return damaged("Invalid TSO TRANSMIT file (bad INMR02 file number)");
    return Status::success();
}

// X'80000000' and above do not fit the signed field: absent for the engine (X'FFFFFFFF'
// already means absent), kept as transmitted for the summary.
void setLength(std::int32_t& field, std::int64_t& transmitted, std::uint32_t value) {
    // X'FFFFFFFF' is kept as 4294967295 in `transmitted` while the field becomes -1; 32760 goes
    // into both unchanged.
    transmitted = value;
    field = value <= static_cast<std::uint32_t>(INT32_MAX) ? static_cast<std::int32_t>(value) : -1;
}

// Reads all INMR02 records of one data set. The first describes the data set; those after it are
// searched for their utility names, up to the one that names INMCOPY.
Status readInmr02Group(XmitFile& file, DataSetEntry& entry, std::uint32_t number) {
    if (Status read = readInmr02(file, number); read.failed()) return read;
    entry.fileNumber = number;
    // -1 stands for absent and remains when the record has no unit for that length.
    entry.lrecl = -1;
    entry.blksize = -1;
    std::string utility;
    std::uint8_t dsorg[2] = {0, 0};
    bool messages = false;
    const TranslationTables& tables = file.codePages().tables;
    // Behind the six-byte ID comes the four-byte file number, so the units start at 10.
    const bool valid = walkTextUnits(file, 10, [&](std::uint32_t key, const std::vector<TextUnitValue>& v) {
        // The key alone marks a message, with or without values, so it is tested before units
        // without values are dropped.
        if (key == 0x0028) {
            messages = true;
            return;
        }
        if (v.empty()) return;
        const TextUnitValue& first = v[0];
        switch (key) {
            case 0x1028: utility = textUnitCharacters(tables, first.data, first.length, 9); break;
            case 0x0003: entry.memberName = textUnitCharacters(tables, first.data, first.length, 9); break;
            case 0x0002: {
                std::string name;
                // Each value is one qualifier of the name: "A", "B" and "C" give "A.B.C". The size
                // q.length + 1 keeps a qualifier from being cut; the limit of 44 applies to the
                // joined name.
                for (const TextUnitValue& q : v) {
                    if (!name.empty()) name += '.';
                    name += textUnitCharacters(tables, q.data, q.length, q.length + 1);
                }
                if (name.size() > 44) name.resize(44);
                entry.dsn = name;
                break;
            }
            case 0x0030:
                setLength(entry.blksize, entry.transmittedBlksize, textUnitNumber(first.data, first.length));
                break;
            case 0x0042:
                setLength(entry.lrecl, entry.transmittedLrecl, textUnitNumber(first.data, first.length));
                break;
            case 0x003C:
                dsorg[0] = first.data[0];
                dsorg[1] = first.length >= 2 ? first.data[1] : 0;
                // A value of one byte counts as if its second byte were zero.
                break;
            case 0x0049: entry.recfmByte = first.data[0]; break;
            default: break;
        }
    });
    if (!valid) return damaged("Invalid TSO TRANSMIT file (bad INMR02 segment fields)");
    // The type is settled after the walk because the units may come in any order. The message key
    // takes precedence over the organization bytes.
    if (messages) entry.type = TYPE_MESSAGES;
    else if (dsorg[0] == 0x40 && dsorg[1] == 0x00) entry.type = TYPE_SEQUENTIAL;
    else if (dsorg[0] == 0x02 && dsorg[1] == 0x00) entry.type = TYPE_PDS;
    else entry.type = TYPE_UNKNOWN;
    // IEBCOPY fits only a partitioned data set; with any other type, messages included, the entry
    // becomes TYPE_UNKNOWN.
    if (utility == "IEBCOPY") {
        if (entry.type != TYPE_PDS) entry.type = TYPE_UNKNOWN;
    } else if (entry.type == TYPE_PDS) {
        entry.type = entry.memberName.empty() ? TYPE_SEQUENTIAL : TYPE_UNKNOWN;
    }
    entry.recfm = recfmLetters(entry.recfmByte);
    // If the first record already names INMCOPY, nothing more is read. IEBCOPY followed by INMCOPY
    // takes one further record, which must carry the same file number. A group without INMCOPY
    // ends in a failure as soon as a record of another kind or number follows.
    while (utility != "INMCOPY") {
        if (Status read = readInmr02(file, number); read.failed()) return read;
        const bool ok = walkTextUnits(file, 10, [&](std::uint32_t key, const std::vector<TextUnitValue>& v) {
            if (key == 0x1028 && !v.empty()) utility = textUnitCharacters(tables, v[0].data, v[0].length, 9);
        });
        if (!ok) return damaged("Invalid TSO TRANSMIT file (bad INMR02 segment fields)");
        if (utility == "AMSCIPHR") entry.encrypted = true;
    }
    return Status::success();
}

// Length of a message record after trailing bytes of X'40' or below are removed.
std::uint32_t trimmedLength(const XmitFile& file) {
    // X'40' is the EBCDIC blank. A record of nothing but such bytes gives 0 and so becomes an
    // empty line in the message text.
    std::uint32_t n = file.recordLength();
    while (n > 0 && file.data()[n - 1] <= 0x40) --n;
    return n;
}

// Goes through the message records twice: once to count them and add up their size, then again
// from entry.dataOffset to translate them. dataOffset must therefore be set before the call.
Status readMessageText(XmitFile& file, DataSetEntry& entry) {
    std::uint64_t records = 0;
    std::uint64_t total = 0;
    for (;;) {
        // A record that cannot be read ends the open with the reader's own message; taken
        // as the end of the messages, a later and different failure would replace it.
        if (Status read = file.readRecord(); read.failed()) return read;
        if (file.isControlRecord()) break;
        ++records;
        // One more for the line end: a record trimmed to 10 characters adds 11.
        total += trimmedLength(file) + 1;
    }
    // The first pass has consumed the control record behind the messages. Going back and reading
    // exactly `records` records leaves that control record unread for the next data set's search,
    // also when there are no messages.
    if (Status sought = file.seek(entry.dataOffset, 0); sought.failed()) return sought;
    if (records == 0) return Status::success();
    // The text is built as the records are read again, so its size is backed by the file.
    entry.messageText.reserve(total < (1u << 20) ? total : (1u << 20));
    // Stops by count, since reading on until a control record would consume it again.
    for (std::uint64_t i = 0; i < records; ++i) {
        if (Status read = file.readRecord(); read.failed()) return read;
        const std::uint32_t n = trimmedLength(file);
        for (std::uint32_t k = 0; k < n; ++k) entry.messageText.push_back(static_cast<char>(file.codePages().toAscii(file.data()[k])));
        entry.messageText.push_back('\n');
    }
    return Status::success();
}

// Finds the INMR03 of one data set and notes where its data begins. Data records still unread from
// the data set before it are passed over by the loop.
Status readDataSetStart(XmitFile& file, DataSetEntry& entry) {
    do {
        if (Status read = file.readRecord(); read.failed()) return read;
    } while (!file.isControlRecord());
    if (!recordIdIs(file, '3')) return damaged("Invalid TSO TRANSMIT file (bad INMR03 record ID)");
    switch (entry.type) {
        case TYPE_SEQUENTIAL:
        case TYPE_MESSAGES: {
            // The offset is taken directly after INMR03, before anything else is read, so it is
            // that of the first data record.
            const Result<std::int64_t> offset = file.nextRecordOffset();
            if (offset.failed()) return offset.status();
            entry.dataOffset = offset.value();
            return entry.type == TYPE_MESSAGES ? readMessageText(file, entry) : Status::success();
        }
        case TYPE_PDS:
            return readUnloadHeader(file, entry);
        // An unknown type is no failure: the entry stays in the result, without a data offset set
        // here.
        default:
            return Status::success();
    }
}

}  // namespace

// The size must be a whole number of 80-byte cards and at least two of them: 160 passes, 200 and
// 80 do not.
Result<Transmission> readControlRecords(XmitFile& file) {
    if (file.fileSize() % 80 != 0 || file.fileSize() < 160)
        return damaged("Invalid TSO TRANSMIT file (bad file size)").failureValue();
    // The file may have been read before, so its position is set to the start explicitly.
    if (Status sought = file.seek(0, 0); sought.failed()) return sought.failureValue();
    Transmission transmission;
    if (Status read = readInmr01(file, transmission); read.failed()) return read.failureValue();
    // With no data sets announced, the sender's fields are the whole result and no INMR02 is
    // looked for.
    if (transmission.dataSetCount == 0) return transmission;
    // The table grows with the INMR02 groups really present, not with the announced count.
    for (std::uint32_t i = 1; i <= transmission.dataSetCount; ++i) {
        DataSetEntry entry;
        if (Status read = readInmr02Group(file, entry, i); read.failed()) return read.failureValue();
        transmission.dataSets.push_back(std::move(entry));
    }
    // A second loop, because the INMR02 groups of all data sets stand in front of the first
    // INMR03. It must keep the order of the table, as each search goes on from where the last one
    // stopped.
    for (DataSetEntry& entry : transmission.dataSets)
        if (Status read = readDataSetStart(file, entry); read.failed()) return read.failureValue();
    return transmission;
}

// Translates at most fieldSize - 1 characters and stops early at a zero byte: a value of 12 bytes
// with a field size of 9 gives 8 characters. fieldSize must be at least 1, or the subtraction
// wraps.
std::string textUnitCharacters(const TranslationTables& tables, const std::uint8_t* value, std::size_t length,
                               std::size_t fieldSize) {
    const std::size_t n = length < fieldSize - 1 ? length : fieldSize - 1;
    std::string text;
    for (std::size_t i = 0; i < n && value[i] != 0; ++i) text.push_back(static_cast<char>(tables.ebcdicToAscii[value[i]]));
    return text;
}

// Takes a big-endian number of any length: the bytes 00 50 give 80. Of more than four bytes the
// last four count, so a value of six is read from its third byte and the first two are ignored.
std::uint32_t textUnitNumber(const std::uint8_t* value, std::size_t length) {
    const ByteView v(value, length);
    switch (length) {
        case 0: return 0;
        case 1: return *v.u8(0);
        case 2: return *v.u16(0);
        case 3: return *v.u24(0);
        default: return *v.u32(length - 4);
    }
}


}  // namespace opl
