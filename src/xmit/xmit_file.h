#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codepage/active_code_pages.h"
#include "common/result.h"
#include "io/file_handle.h"
#include "io/read_ahead.h"

namespace opl {

class TapeImage;
class TapeRecordSource;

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

// What the control records say: the origin of the transmission and its data sets.
struct Transmission {
    std::vector<DataSetEntry> dataSets;
    std::uint32_t dataSetCount = 0;  // as INMR01 announces it
    std::string fromNode;
    std::string fromUser;
    std::string timeStamp;
};

// The opened transmitted file, read one logical record at a time. Its state is its own:
// other code reads the records, the data set table and the directories through the
// operations below.
class XmitFile {
public:
    // Opens the file and runs the open sequence: INMR01, the INMR02 groups, each INMR03
    // and what follows it. A file that cannot be opened fails with the system's text.
    // `traceLevel` (TRACE_*) is what the I/O trace shows of the file's own reads;
    // `codePages`, which must outlive the file, translate its texts and names for the file
    // and for whoever extracts from it.
    [[nodiscard]] static Result<std::unique_ptr<XmitFile>> open(
        const std::string& path, std::uint32_t traceLevel = 0, const ActiveCodePages& codePages = builtInCodePages());
    // The two halves of open, for a caller that reports a damaged file before it closes it
    // (the program, whose trace shows the close after the message): the file opened and
    // nothing read, or the system's text; then the open sequence, run once.
    [[nodiscard]] static Result<std::unique_ptr<XmitFile>> openFile(
        const std::string& path, std::uint32_t traceLevel, const ActiveCodePages& codePages = builtInCodePages());
    [[nodiscard]] Status readOpenSequence();
    // A tape image's files as the data sets of a transmitted file: data set N is the tape's
    // file N, an IEBCOPY unload a PDS whose records are the unload's, any other file a
    // sequential data set with the label's attributes. Each data set's records end with a
    // control record, as the INMR06 record (or the next INMR03) ends them in a transmitted
    // file. The image is borrowed (it outlives the file) or owned.
    [[nodiscard]] static Result<std::unique_ptr<XmitFile>> openTape(
        TapeImage& image, const ActiveCodePages& codePages = builtInCodePages());
    [[nodiscard]] static Result<std::unique_ptr<XmitFile>> openTape(
        std::unique_ptr<TapeImage> image, const ActiveCodePages& codePages = builtInCodePages());

    XmitFile(const XmitFile&) = delete;
    XmitFile& operator=(const XmitFile&) = delete;
    ~XmitFile();

    // Closes the file before the object goes; a directory then can no longer be read.
    void close();
    bool isOpen() const { return handle_.stream != nullptr || tape_ != nullptr; }
    // Whether the records come from a tape image rather than a transmitted file.
    bool isTape() const { return tape_ != nullptr; }

    const std::string& path() const { return handle_.path; }
    // Length of the path's folder part, up to its last slash.
    std::uint32_t directoryLength() const { return directoryLength_; }
    const FileHandle& handle() const;
    const ActiveCodePages& codePages() const { return *codePages_; }
    std::int64_t fileSize() const { return fileSize_; }

    std::uint32_t dataSetCount() const { return transmission_.dataSetCount; }
    const std::vector<DataSetEntry>& dataSets() const { return transmission_.dataSets; }
    const std::string& fromNode() const { return transmission_.fromNode; }
    const std::string& fromUser() const { return transmission_.fromUser; }
    const std::string& timeStamp() const { return transmission_.timeStamp; }

    // The data set with its directory read (on the first call only), or why it has none.
    [[nodiscard]] Result<const DataSetEntry*> directory(std::uint32_t dataSetNumber);

    // Moves to `offset` (origin 0: from the start, 2: from the end).
    [[nodiscard]] Status seek(std::int64_t offset, int origin);
    // Reads the next logical record. A failure is the damage found or the end of the file,
    // or a failed read ("READ error: ..."; inputFailed() then tells which).
    [[nodiscard]] Status readRecord();
    // Whether the last failure came from the input (a read, seek or tell the system
    // refused) rather than from what the file holds.
    bool inputFailed() const { return inputFailed_; }
    // The current record, valid until the next readRecord.
    const std::uint8_t* data() const { return recordData_; }
    std::uint32_t recordLength() const { return recordLength_; }
    bool isControlRecord() const { return (recordFlags_ & SEGMENT_CONTROL) != 0; }
    // Reads `length` bytes at `offset` straight through the file's handle (traced like every
    // read), aside from the records: whoever reads records next seeks first.
    [[nodiscard]] Status readBytesAt(std::int64_t offset, std::uint8_t* buffer, std::size_t length);
    // Offset of the next record's first length byte, right after a record was read.
    [[nodiscard]] Result<std::int64_t> nextRecordOffset();
    // Where the last seek or record left the reader.
    std::int64_t position() const { return handle_.position; }
    // Lowers the longest logical record assembled, for tests of the limit.
    void limitRecordLength(std::uint32_t limit) { recordLimit_ = limit; }

private:
    // The tests' window on the reader's inner state (tests/support/xmit_file_probe.h).
    friend struct XmitFileProbe;

    XmitFile();
    static Result<std::unique_ptr<XmitFile>> openTape(std::unique_ptr<TapeRecordSource> source,
                                                      const ActiveCodePages& codePages);
    Status tell();
    Status readBytes(std::uint8_t* buffer, std::size_t n);
    Status inputFailure(const char* operation, const std::string& systemText);
    Status contentFailure(std::string message);
    void appendSegmentData(const std::uint8_t* data, std::size_t length);
    void reserveRecord(std::size_t needed);
    Status takeSegment(std::uint8_t flags, std::uint32_t length, std::int64_t& position, std::size_t& needed);
    Status readTracedSegments();
    Status readBufferedSegments();
    bool readsInPlace() const;
    Status readTapeRecord();

    FileHandle handle_;
    const ActiveCodePages* codePages_ = &builtInCodePages();
    Transmission transmission_;
    std::vector<std::uint8_t> record_;  // logical records gathered from segments (size is its capacity)
    const std::uint8_t* recordData_ = nullptr;  // the current logical record: in `record_` or in `input_`
    std::uint32_t recordLength_ = 0;
    std::uint32_t recordLimit_ = MAX_LOGICAL_RECORD;
    std::int64_t fileSize_ = 0;
    std::uint32_t directoryLength_ = 0;
    std::array<std::uint8_t, 256> segment_{};
    std::uint8_t lookAhead_ = 0;
    std::uint8_t recordFlags_ = 0;
    bool inputFailed_ = false;
    ReadAhead input_;  // the file's bytes, unless the trace shows every read
    std::unique_ptr<TapeRecordSource> tape_;  // the records of a tape image instead
};

}  // namespace opl
