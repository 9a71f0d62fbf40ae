#pragma once
// A transmitted file opened for the Python module: the reader, the lock that its users
// take in turn, and where each member's data begins. Record cursors share the session, so
// that a file stays open while anything read from it is still in use.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine_extract.h"
#include "xmit/member_record_reader.h"
#include "xmit/xmit_file.h"

namespace pelmor {

// The code pages of CODEPAGE_ASCII and CODEPAGE_EBCDIC, set up as the program sets them up;
// a pair that cannot be used leaves the built-in one.
std::shared_ptr<const opl::ActiveCodePages> environmentCodePages();

class FileSession {
public:
    [[nodiscard]] static opl::Result<std::shared_ptr<FileSession>> open(const std::string& path);

    // Closes the file; every later read fails with "File is not open".
    void close() { file_->close(); }
    [[nodiscard]] opl::Status usable() const;

    // Held by whoever reads through the file; the reader has one position.
    std::mutex& mutex() { return mutex_; }
    opl::XmitFile& file() { return *file_; }

    // The data set, with its directory read when it is partitioned.
    [[nodiscard]] opl::Result<const opl::DataSetEntry*> dataSet(std::uint32_t number);
    // The offset of the logical record that holds the first count field of the entry's
    // member, found by one pass over the member data the first time it is asked.
    [[nodiscard]] opl::Result<std::int64_t> memberStart(std::uint32_t dataSetNumber, std::uint32_t entryIndex);
    // The cursor that last moved the reader; another one puts it back on its own place.
    const void* owner = nullptr;
    // Per data set: the request of `-type convert -format 0`, which frames a member's bytes.
    std::map<std::uint32_t, std::unique_ptr<CommandLineRequest>> binaryRequests;

private:
    struct MemberStarts {
        std::vector<std::int64_t> offsets;  // per directory entry; -1 where no data was found
        std::optional<opl::Failure> damage;  // what stopped the pass, if anything did
    };
    [[nodiscard]] opl::Status findMemberStarts(const opl::DataSetEntry& dataSet, MemberStarts& starts);

    // The code pages of CODEPAGE_ASCII and CODEPAGE_EBCDIC when the file was opened; they
    // outlive the reader, which translates with them.
    std::shared_ptr<const opl::ActiveCodePages> codePages_;
    std::unique_ptr<opl::XmitFile> file_;
    std::mutex mutex_;
    std::map<std::uint32_t, MemberStarts> starts_;
};

// The records of one member or of a sequential data set, read one at a time. Callers hold
// the session's mutex around each call.
class RecordCursor {
public:
    // `entryIndex` none: the sequential data set `dataSetNumber`.
    RecordCursor(std::shared_ptr<FileSession> session, std::uint32_t dataSetNumber,
                 std::optional<std::uint32_t> entryIndex);
    RecordCursor(const RecordCursor&) = delete;
    RecordCursor& operator=(const RecordCursor&) = delete;
    ~RecordCursor();

    // The next record, valid until the next call on this session; none at the end.
    [[nodiscard]] opl::Result<std::optional<opl::ByteView>> next();
    // For a member of fixed-length records: every whole record left in the current block,
    // back to back, `count` of them; otherwise as next(), one record.
    [[nodiscard]] opl::Result<std::optional<opl::ByteView>> nextRun(std::uint32_t& count);
    const opl::DataSetEntry* dataSet() const { return dataSet_; }
    const std::shared_ptr<FileSession>& session() const { return session_; }

private:
    [[nodiscard]] opl::Status start();
    [[nodiscard]] opl::Result<std::optional<opl::ByteView>> nextOfMember();
    [[nodiscard]] opl::Result<std::optional<opl::ByteView>> nextOfDataSet();
    [[nodiscard]] opl::Result<std::optional<opl::ByteView>> step(std::uint32_t& count, bool runs);

    std::shared_ptr<FileSession> session_;
    std::uint32_t dataSetNumber_;
    std::optional<std::uint32_t> entryIndex_;
    const opl::DataSetEntry* dataSet_ = nullptr;
    std::unique_ptr<opl::MemberRecordReader> reader_;
    std::uint64_t delivered_ = 0;  // records handed out, passed over again after another cursor read
    std::uint32_t unit_ = 0, units_ = 0, nextUnit_ = 0;  // records within the current logical record
    bool ended_ = false;
    std::optional<opl::Failure> failure_;  // given again on every later call
};

}  // namespace pelmor
