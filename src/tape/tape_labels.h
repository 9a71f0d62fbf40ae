#pragma once
#include <cstdint>
#include <string>

#include "common/byte_view.h"
#include "common/result.h"

namespace opl {

// Standard tape labels: 80-byte EBCDIC blocks named by their first four characters.
inline constexpr std::size_t TAPE_LABEL_LENGTH = 80;

// The block is a label of that name ("VOL1", "HDR1", "EOF2", ...): 80 bytes that start
// with the name in EBCDIC.
bool isTapeLabel(ByteView block, const char* name);
// The block is any 80-byte label of the header or trailer groups (HDRn, EOFn, EOVn,
// UHLn, UTLn).
bool isDataSetLabel(ByteView block);
// Any further volume label after VOL1 (VOL2 to VOL9, UVL1 to UVL9).
bool isVolumeLabel(ByteView block);

struct VolumeLabel {
    std::string serial;  // 4-9
    std::string owner;   // 41-50, trailing blanks removed
};

// HDR1, EOF1 and EOV1.
struct DataSetLabel1 {
    std::string name;             // 4-20: the data set name's last 17 characters, trailing blanks removed
    std::string volumeSerial;     // 21-26
    std::uint32_t volumeSequence = 0;  // 27-30
    std::uint32_t fileSequence = 0;    // 31-34
    std::string created;          // 41-46 as the label has it: blank or century digit, then YYDDD
    std::string expires;          // 47-52
    std::uint64_t blockCount = 0; // 54-59
    std::string systemCode;       // 60-72, trailing blanks removed
};

// HDR2, EOF2 and EOV2.
struct DataSetLabel2 {
    char recordFormat = 'U';      // 4: F, V, U (D for ASCII tapes)
    std::uint32_t blockLength = 0;   // 5-9, or 70-79 when that is given
    std::uint32_t recordLength = 0;  // 10-14
    std::string jobAndStep;       // 17-33
    char controlCharacter = ' ';  // 36: A, M or blank
    char blockAttribute = ' ';    // 38: B blocked, S spanned, R both, blank
};

// A label whose fields cannot be what they claim is a failure (RC_DAMAGED) that names the
// field; the caller adds where the label was.
[[nodiscard]] Result<VolumeLabel> parseVolumeLabel(ByteView block);
[[nodiscard]] Result<DataSetLabel1> parseDataSetLabel1(ByteView block);
[[nodiscard]] Result<DataSetLabel2> parseDataSetLabel2(ByteView block);

}  // namespace opl
