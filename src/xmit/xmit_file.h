#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "io/file_handle.h"
#include "xmit/read_ahead.h"

namespace opl {

// Data set types.
inline constexpr std::uint32_t TYPE_UNKNOWN = 0;
inline constexpr std::uint32_t TYPE_MESSAGES = 1;
inline constexpr std::uint32_t TYPE_SEQUENTIAL = 2;
inline constexpr std::uint32_t TYPE_PDS = 3;
inline constexpr std::uint32_t TYPE_PDSE = 4;

const char* dataSetTypeName(std::uint32_t type);

// Logical record flags (first segment's flags byte).
inline constexpr std::uint8_t SEGMENT_FIRST = 0x80;
inline constexpr std::uint8_t SEGMENT_LAST = 0x40;
inline constexpr std::uint8_t SEGMENT_CONTROL = 0x20;

// One PDS directory entry, kept byte for byte in EBCDIC.
struct MemberEntry {
    static constexpr std::size_t MAX_LENGTH = 74;
    std::array<std::uint8_t, MAX_LENGTH> bytes{};
    std::uint32_t length = 0;  // 12 + 2 x (indicator & X'1F')

    const std::uint8_t* name() const { return bytes.data(); }
    const std::uint8_t* ttr() const { return bytes.data() + 8; }
    std::uint8_t indicator() const { return bytes[11]; }
    bool isAlias() const { return (bytes[11] & 0x80) != 0; }
    std::uint32_t userDataLength() const { return 2u * (bytes[11] & 0x1F); }
    const std::uint8_t* userData() const { return bytes.data() + 12; }
};

struct Extent {
    std::uint32_t firstTrack = 0;
    std::uint32_t trackCount = 0;
};

// One transmitted data set.
struct DataSetEntry {
    std::vector<MemberEntry> directory;
    std::string messageText;
    std::int64_t directoryOffset = 0;
    std::int64_t dataOffset = 0;
    std::uint32_t fileNumber = 0;
    std::uint32_t memberCount = 0;
    std::int32_t lrecl = -1;
    std::int32_t blksize = -1;
    // INMLRECL and INMBLKSZ as transmitted, -1 when absent. A number beyond the signed fields
    // above leaves them absent, so that no default is computed from it; the summary shows it.
    std::int64_t transmittedLrecl = -1;
    std::int64_t transmittedBlksize = -1;
    std::uint32_t directorySlotSize = 0;
    std::uint32_t type = TYPE_UNKNOWN;
    std::uint16_t tracksPerCylinder = 0;
    std::uint8_t recfmByte = 0;
    std::string recfm;       // record format letters, empty when neither F nor V
    std::string dsn;         // at most 44 characters
    std::string memberName;  // at most 8 characters
    bool encrypted = false;
    bool hasAliases = false;
    bool loadLibrary = false;
    std::uint8_t extentCount = 0;
    std::array<Extent, 16> extents{};
};

// The record format letter the member data is decoded by: F, V or U, or NUL when the RECFM
// byte has none of them (the records are then taken as they stand, with no descriptor words).
inline char recordFormatLetter(const DataSetEntry& entry) { return entry.recfm.empty() ? '\0' : entry.recfm[0]; }
inline bool isSpannedDataSet(const DataSetEntry& entry) { return (entry.recfmByte & 0x08) != 0; }
inline bool isBlockedDataSet(const DataSetEntry& entry) { return (entry.recfmByte & 0x10) != 0; }

// The longest logical record the segment reader assembles: far above any real one (a
// record is at most a block plus its count field, well below 1 MiB), low enough that no
// length wraps when segments never carry the last-segment flag.
inline constexpr std::uint32_t MAX_LOGICAL_RECORD = 1u << 30;

// The opened transmitted file.
struct XmitFile {
    FileHandle handle;
    std::vector<DataSetEntry> dataSets;
    std::string message;
    std::vector<std::uint8_t> record;  // logical records gathered from segments (size is its capacity)
    const std::uint8_t* recordData = nullptr;  // the current logical record: in `record` or in `input`
    std::uint32_t recordLength = 0;
    std::uint32_t recordLimit = MAX_LOGICAL_RECORD;  // tests lower it
    std::uint32_t dataSetCount = 0;
    std::int64_t fileSize = 0;
    std::uint32_t directoryLength = 0;
    std::string fromNode;
    std::string fromUser;
    std::string timeStamp;
    std::array<std::uint8_t, 256> segment{};
    std::uint8_t lookAhead = 0;
    std::uint8_t recordFlags = 0;
    ReadAhead input;  // the file's bytes, unless the trace shows every read

    bool isControlRecord() const { return (recordFlags & SEGMENT_CONTROL) != 0; }
    // Valid until the next readLogicalRecord.
    const std::uint8_t* data() const { return recordData; }
};

// Opens the file and runs the open sequence. Always returns a file; check its message.
std::unique_ptr<XmitFile> openXmitFile(const std::string& path);
void closeXmitFile(std::unique_ptr<XmitFile>& file);

[[nodiscard]] Status seekXmitFile(XmitFile& file, std::int64_t offset, int origin);
[[nodiscard]] Status tellXmitFile(XmitFile& file);
std::uint32_t readXmitBytes(XmitFile& file, std::uint8_t* buffer, std::size_t n);
// 0: a logical record is in `record`; 1: I/O error; 2: format error or end of file.
std::uint32_t readLogicalRecord(XmitFile& file);
// Offset of the next record's first length byte, right after a record was read.
// Returns false (message set) when the position cannot be told.
bool nextRecordOffset(XmitFile& file, std::int64_t& offset);

// A failure of the calls above (which leave their text in the file's message) as a value,
// for the parsers that pass it on.
inline Status readFailure(const XmitFile& file) { return Status::failure(RC_DAMAGED, file.message); }

}  // namespace opl
