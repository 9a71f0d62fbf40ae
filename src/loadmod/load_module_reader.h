#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/byte_view.h"
#include "common/result.h"
#include "loadmod/load_module.h"
#include "xmit/member_index.h"
#include "xmit/member_record_reader.h"

namespace opl {

// Reads the records of one load-module member into a LoadModule. Records are handed in
// one at a time, in the member's order; the reader keeps the state that spans records
// (the text announced by a control record, IDR data collected across records, the fill
// of the translate and scatter tables). Every failure carries its message, severity 12;
// after a failure the reader is spent.
class LoadModuleReader {
public:
    // Starts a member: decodes its directory entry and sets up the text buffer of
    // moduleSize bytes and, for a scatter-format module, the two tables. Fails when the
    // entry's flags announce a section that its user data does not hold.
    [[nodiscard]] static Result<LoadModuleReader> start(const MemberEntry& entry, std::string dataSetName);

    [[nodiscard]] Status addRecord(ByteView record);

    // Ends the member: pending IDR data is dropped, the CESD is put in working order and
    // the member's aliases are taken from the data set's directory (entries with the
    // member's TTR, in directory order), looked up in `index`, made once from `directory`,
    // so that reading every member of a big library does not scan the directory for each.
    [[nodiscard]] Result<LoadModule> finish(const std::vector<MemberEntry>& directory, const MemberIndex& index);
    // The same with an index made for this member alone.
    [[nodiscard]] Result<LoadModule> finish(const std::vector<MemberEntry>& directory);

    // Records read so far (records of length 0 do not count); "record %lu" in messages.
    std::uint32_t recordCount() const { return recordCount_; }

private:
    LoadModuleReader() = default;
    Status fail(const char* format);
    Status failRecord(const char* format);
    Status readCesd(ByteView record);
    Status readSym(ByteView record);
    Status readIdr(ByteView record);
    Status processIdr();
    Status readTranslatorIdr(ByteView data);
    Status readIdentifyIdr(ByteView data);
    Status readScatter(ByteView record);
    Status readControl(ByteView record);
    Status readRld(ByteView data);

    // The first entries of each ESDID that the IDR and RLD data may name, as indexes
    // into the CESD as read, so that a lookup costs the same however large the CESD.
    struct FirstEntries {
        std::int32_t notLabel = -1;  // translator data: any type but LR
        std::int32_t sd = -1;        // IDENTIFY data: SD and its quadword form
        std::int32_t position = -1;  // RLD positions: SD, PC and their quadword forms
    };
    void indexEntry(std::size_t at);

    LoadModule module_;
    std::unordered_map<std::uint16_t, FirstEntries> first_;
    std::uint32_t recordCount_ = 0;
    bool textAnnounced_ = false;
    std::uint32_t textAddress_ = 0;
    std::uint8_t idrSubtype_ = 0;
    std::vector<std::uint8_t> idrData_;
    std::size_t translateFill_ = 0;
    std::size_t scatterFill_ = 0;
};

// Puts the CESD in working order: the sections (SD, PC, CM and their quadword forms) by
// address, then length; then the label references by address; then the pseudo registers
// by address; then everything else in the order read. Fails when there is no entry.
[[nodiscard]] Status sortCesd(LoadModule& module);

// Reads the current member of a load library, record by record from `records`, into a
// finished LoadModule: `entry` is the member's directory entry, and the data set gives
// its name and the directory in which the member's aliases are found (through `index`,
// made from that directory). `recordCount`
// receives the number of records read, also when the member is refused. A failure of
// the record delivery is passed on as it is (severity 16); the load module's own
// failures have severity 12.
[[nodiscard]] Result<LoadModule> readLoadModule(MemberRecordReader& records, const DataSetEntry& dataSet,
                                                const MemberEntry& entry, const MemberIndex& index,
                                                std::uint32_t& recordCount);

}  // namespace opl
