#pragma once
#include <cstdint>
#include <vector>

#include "extract/extract_request.h"
#include "xmit/xmit_file.h"

namespace opl {

inline constexpr std::uint32_t COUNT_FIELD_LENGTH = 12;
inline constexpr std::uint8_t COUNT_FLAG_DATA = 0x00;
inline constexpr std::uint8_t COUNT_FLAG_PASSED_OVER = 0xE0;

// Reader status values.
inline constexpr std::uint32_t READER_RECORD = 0;
inline constexpr std::uint32_t READER_END = 2;
inline constexpr std::uint32_t READER_ERROR = 3;

// The reading of one member's records; zero it at the start of every member.
struct MemberRecordReader {
    const std::uint8_t* record = nullptr;  // the record delivered last (data only)
    std::vector<std::uint8_t>* segmentBuffer = nullptr;  // spanned data sets: where records are assembled
    std::uint32_t position = 0;  // next unread byte of the current logical record
    std::uint32_t blockEnd = 0;  // just past the data of the current block
    std::uint32_t length = 0;    // length of the record delivered last
    std::uint32_t status = READER_RECORD;
};

// The 12 bytes at `field` are a usable count field: flag X'00' or X'E0', a known
// extent for a data block, and no key.
bool isValidCountField(const std::uint8_t* field, const DataSetEntry& dataSet);
// The relative track address (3 bytes, TT and R) of the block behind a data block's count field.
std::uint32_t blockTtr(const std::uint8_t* field, const DataSetEntry& dataSet);

// Delivers the member's next record. Returns false when a record was delivered
// (status 0) or the member ended (status 2); true when it failed, with the request's
// returnCode 16, message, fileName (the transmitted file) and STATE_ENDED set.
bool nextMemberRecord(ExtractRequest& request, XmitFile& file, const DataSetEntry& dataSet,
                      MemberRecordReader& reader);

// Passes over the rest of the current member, from the start of the current logical
// record to its end-of-file count field. Returns 0, or 16 with the failure set as above.
std::uint32_t skipMemberData(ExtractRequest& request);

}  // namespace opl
