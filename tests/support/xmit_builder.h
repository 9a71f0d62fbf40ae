#pragma once
// Writes transmitted files from a short description, so that each test makes
// exactly the file it needs. Build the logical records, damage them if wanted,
// then cut them into segments and cards.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace opl::fixture {

using Bytes = std::vector<std::uint8_t>;

// ASCII text to EBCDIC through the built-in 1047 pair.
Bytes ebcdic(std::string_view text);
// EBCDIC text padded with X'40' (or cut) to `width` bytes.
Bytes ebcdicPadded(std::string_view text, std::size_t width);
Bytes be(std::uint32_t value, int width);  // big-endian, 1 to 4 bytes
Bytes concat(std::initializer_list<Bytes> parts);

// Text unit keys.
inline constexpr std::uint16_t INMDSNAM = 0x0002, INMMEMBR = 0x0003, INMTERM = 0x0028, INMBLKSZ = 0x0030,
                               INMDSORG = 0x003C, INMLRECL = 0x0042, INMRECFM = 0x0049, INMFNODE = 0x1011,
                               INMFUID = 0x1012, INMFTIME = 0x1024, INMUTILN = 0x1028, INMNUMF = 0x102F,
                               INMSIZE = 0x102C;

struct TextUnit {
    std::uint16_t key = 0;
    std::vector<Bytes> values;
};
TextUnit textUnit(std::uint16_t key, std::string_view ascii);           // one EBCDIC character value
TextUnit numberUnit(std::uint16_t key, std::uint32_t value, int width);  // one big-endian value
TextUnit rawUnit(std::uint16_t key, std::vector<Bytes> values);
Bytes encodeTextUnits(const std::vector<TextUnit>& units);

struct LogicalRecord {
    Bytes data;
    bool control = false;
};

// A control record: EBCDIC "INMRnn", then `prefix` (INMR02: the data set number), then the text units.
LogicalRecord controlRecord(std::string_view id, const std::vector<TextUnit>& units, const Bytes& prefix = {});
LogicalRecord dataRecord(Bytes data);

// Record format bytes.
inline constexpr std::uint8_t RECFM_F = 0x80, RECFM_V = 0x40, RECFM_U = 0xC0, RECFM_B = 0x10, RECFM_S = 0x08,
                              RECFM_A = 0x04, RECFM_M = 0x02;

// One transmitted data set: its INMR02 group, then INMR03 and its data records.
struct DataSetSpec {
    std::string dsn;  // qualifiers joined with "."; empty leaves INMDSNAM out
    std::string memberName;
    std::uint8_t recfm = RECFM_F | RECFM_B;
    std::int32_t lrecl = 80;   // -1 leaves INMLRECL out
    std::int32_t blksize = 3200;  // -1 leaves INMBLKSZ out
    std::uint16_t dsorg = 0x4000;
    bool messages = false;     // INMTERM
    std::vector<std::string> utilities = {"INMCOPY"};  // one INMR02 per utility
    std::vector<TextUnit> extraUnits;  // added to the first INMR02
    std::vector<std::vector<TextUnit>> utilityUnits;  // [i]: added to the INMR02 of utilities[i]
    std::vector<LogicalRecord> data;   // the records after INMR03
};

DataSetSpec sequentialDataSet(std::string dsn, std::uint8_t recfm, std::int32_t lrecl, std::int32_t blksize,
                              const std::vector<std::string>& asciiRecords);
DataSetSpec messageDataSet(const std::vector<std::string>& asciiLines);

struct XmitSpec {
    std::string node = "NODE1";
    std::string user = "USER1";
    std::string time = "20240131123456";  // empty leaves INMFTIME out
    std::int64_t announcedCount = -1;     // INMNUMF; -1: the number of data sets
    std::vector<DataSetSpec> dataSets;
    bool trailer = true;                  // INMR06 at the end
};

// The logical records of the whole file, in order.
std::vector<LogicalRecord> logicalRecords(const XmitSpec& spec);

struct SegmentOptions {
    std::size_t maxSegment = 255;  // length byte included; 3 to 255
    std::uint8_t padByte = 0x40;   // fills the last card
    bool padToCard = true;
};

// Cuts records into segments and the stream into 80-byte cards.
Bytes segmentRecords(const std::vector<LogicalRecord>& records, const SegmentOptions& options = {});
Bytes buildXmit(const XmitSpec& spec, const SegmentOptions& options = {});

// Writes bytes to a file; returns false on failure.
bool writeFile(const std::string& path, const Bytes& bytes);

}  // namespace opl::fixture
