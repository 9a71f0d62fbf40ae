/*
 * Lets several cursors read records through the one reader of an opened file. The session's owner
 * field names the cursor at whose position the reader stands; whoever else moves the reader clears
 * or replaces it, and a cursor that finds itself no longer owner starts again and passes over what
 * it has delivered. Member positions are found in one pass over a data set and remembered in the
 * session. Nothing here takes a lock, so callers must hold the session's mutex around each use of
 * a cursor.
 */
#include "file_session.h"

#include <utility>

#include "codepage/translation_setup.h"
#include "common/string_format.h"
#include "extract/sequential_records.h"
#include "tape/input_kind.h"
#include "tape/tape_image.h"
#include "xmit/member_index.h"

namespace pelmor {

using opl::ByteView;
using opl::DataSetEntry;
using opl::Failure;
using opl::Result;
using opl::Status;

// If the tables cannot be set up, the partly filled object is dropped and the built-in pages are
// used in its place; the failure is not reported.
std::shared_ptr<const opl::ActiveCodePages> environmentCodePages() {
    auto pages = std::make_shared<opl::ActiveCodePages>();
    if (opl::setupTranslationTables(*pages).failed()) return std::make_shared<const opl::ActiveCodePages>(opl::builtInCodePages());
    return pages;
}

Result<std::shared_ptr<FileSession>> FileSession::open(const std::string& path) {
    std::shared_ptr<const opl::ActiveCodePages> pages = environmentCodePages();
    // The result must hold something before a branch assigns it; this failure is overwritten on
    // both paths that go on.
    Result<std::unique_ptr<opl::XmitFile>> opened = Failure{opl::RC_DAMAGED, ""};
    // A tape image is told by its first bytes, as the program tells it; its files are the
    // data sets, as -l and -e read them.
    if (opl::inputKindOfFile(path) == opl::InputKind::TAPE_IMAGE) {
        Result<std::unique_ptr<opl::TapeImage>> image = opl::TapeImage::open(path);
        if (image.failed()) return image.failureValue();
        opened = opl::XmitFile::openTape(std::move(image).value(), *pages);
    } else {
        opened = opl::XmitFile::open(path, 0, *pages);
    }
    if (opened.failed()) return opened.failureValue();
    std::shared_ptr<FileSession> session(new FileSession());
    // Moving the shared pointer does not move the tables, so their address is still the one the
    // file was opened with.
    session->codePages_ = std::move(pages);
    session->file_ = std::move(opened).value();
    return session;
}

Status FileSession::usable() const {
    return file_->isOpen() ? Status::success() : Status::failure(opl::RC_FATAL, "File is not open");
}

// Numbers count from 1. Zero is refused first, as number - 1 would wrap round to the largest
// unsigned value. Encryption is checked before a partitioned data set has its directory fetched;
// other types need no directory and return their entry directly.
Result<const DataSetEntry*> FileSession::dataSet(std::uint32_t number) {
    if (number == 0 || number > file_->dataSets().size())
        return Failure{opl::RC_REFUSED, opl::formatText("Data set %u was not transmitted", number)};
    const DataSetEntry& entry = file_->dataSets()[number - 1];
    if (entry.encrypted) return Failure{opl::RC_REFUSED, "Data set is encrypted"};
    if (entry.type != opl::TYPE_PDS) return &entry;
    return file_->directory(number);
}

Status FileSession::findMemberStarts(const DataSetEntry& dataSet, MemberStarts& starts) {
    // -1 marks an entry whose data has not been found, since 0 could be a real offset.
    starts.offsets.assign(dataSet.directory.size(), -1);
    const opl::MemberIndex index(dataSet.directory);
    // The pass moves the reader, so no cursor can count on its position any longer.
    owner = nullptr;
    if (Status sought = file_->seek(dataSet.dataOffset, 0); sought.failed()) return sought;
    std::int64_t recordStart = dataSet.dataOffset;
    for (bool first = true;; first = false) {
        // The first record starts at the known data offset. For later ones the offset has to be
        // asked for before readRecord(), which moves past the record.
        if (!first) {
            Result<std::int64_t> at = file_->nextRecordOffset();
            if (at.failed()) return at.status();
            recordStart = at.value();
        }
        if (Status read = file_->readRecord(); read.failed()) return read;
        if (file_->isControlRecord()) return Status::success();
        const ByteView field(file_->data(), file_->recordLength());
        // The member data ends only at the next control record.
        if (!opl::isValidCountField(field, dataSet))
            return Status::failure(opl::RC_DAMAGED, "Invalid member data control field");
        // Such a block belongs to no entry and is left without skipMemberData(); the next record
        // is examined as a count field of its own.
        if (field.u8(0) == opl::COUNT_FLAG_PASSED_OVER) continue;
        const std::uint32_t ttr = opl::blockTtr(field, dataSet);
        // One block can belong to several directory entries. A member and its aliases with the
        // same TTR all receive the same offset.
        for (const auto entries : {index.mainEntries(ttr), index.aliasEntries(ttr)})
            for (const std::uint32_t i : entries) starts.offsets[i] = recordStart;
        if (Status skipped = opl::skipMemberData(*file_, dataSet); skipped.failed()) return skipped;
    }
}

Result<std::int64_t> FileSession::memberStart(std::uint32_t dataSetNumber, std::uint32_t entryIndex) {
    Result<const DataSetEntry*> found = dataSet(dataSetNumber);
    if (found.failed()) return found.failureValue();
    const DataSetEntry& entry = *found.value();
    auto known = starts_.find(dataSetNumber);
    // The pass is made once for each data set, and its result is kept even if it failed. Offsets
    // found before the damage remain usable: if the third member is broken, the first two can
    // still be read, and only entries still at -1 report the damage.
    if (known == starts_.end()) {
        MemberStarts starts;
        if (Status pass = findMemberStarts(entry, starts); pass.failed()) starts.damage = pass.failureValue();
        known = starts_.emplace(dataSetNumber, std::move(starts)).first;
    }
    const MemberStarts& starts = known->second;
    if (entryIndex >= starts.offsets.size())
        return Failure{opl::RC_REFUSED, opl::formatText("Directory entry %u does not exist", entryIndex)};
    if (starts.offsets[entryIndex] >= 0) return starts.offsets[entryIndex];
    if (starts.damage) return *starts.damage;
    return Failure{opl::RC_DAMAGED, "Member data not found"};
}

RecordCursor::RecordCursor(std::shared_ptr<FileSession> session, std::uint32_t dataSetNumber,
                           std::optional<std::uint32_t> entryIndex)
    : session_(std::move(session)), dataSetNumber_(dataSetNumber), entryIndex_(entryIndex) {}

// Clears the owner so that the session is not left with a dangling pointer, which a new cursor at
// the same address could mistake for itself. Callers hold the session's lock here.
RecordCursor::~RecordCursor() {
    if (session_->owner == this) session_->owner = nullptr;
}

// Puts the reader where this cursor left off. There is no saved position inside a member, so it
// goes to the beginning and reads past the delivered records: after 500 records, the next step
// first repeats 500 reads. Two cursors used in turn on one session pay this at every change.
Status RecordCursor::start() {
    if (dataSet_ == nullptr) {
        Result<const DataSetEntry*> found = session_->dataSet(dataSetNumber_);
        if (found.failed()) return found.status();
        const DataSetEntry* entry = found.value();
        const bool partitioned = entry->type == opl::TYPE_PDS;
        const bool sequential = entry->type == opl::TYPE_SEQUENTIAL || entry->type == opl::TYPE_MESSAGES;
        // An entry index requires a partitioned data set, and its absence a sequential or message
        // one.
        if (entryIndex_ ? !partitioned : !sequential) return Status::failure(opl::RC_REFUSED, "Data set type is not supported");
        dataSet_ = entry;
    }
    opl::XmitFile& file = session_->file();
    std::int64_t offset = dataSet_->dataOffset;
    if (entryIndex_) {
        Result<std::int64_t> found = session_->memberStart(dataSetNumber_, *entryIndex_);
        if (found.failed()) return found.status();
        offset = found.value();
    }
    // Ownership is taken only after memberStart(), whose pass may clear it. Set earlier, it would
    // be lost and the next step would start over.
    session_->owner = this;
    if (Status sought = file.seek(offset, 0); sought.failed()) return sought;
    units_ = nextUnit_ = 0;
    if (entryIndex_) {
        // The member reader is created with the count field record already read.
        if (Status read = file.readRecord(); read.failed()) return read;
        reader_ = std::make_unique<opl::MemberRecordReader>(file, *dataSet_);
    }
    for (std::uint64_t k = 0; k < delivered_; ++k) {
        Result<std::optional<ByteView>> passed = entryIndex_ ? nextOfMember() : nextOfDataSet();
        if (passed.failed()) return passed.status();
    }
    return Status::success();
}

// End of member is returned as an empty optional, which differs from a record with no bytes.
Result<std::optional<ByteView>> RecordCursor::nextOfMember() {
    Result<opl::MemberRecord> record = reader_->next();
    if (record.failed()) return record.failureValue();
    if (record.value().endOfMember) return std::optional<ByteView>();
    return std::optional<ByteView>(record.value().data);
}

Result<std::optional<ByteView>> RecordCursor::nextOfDataSet() {
    opl::XmitFile& file = session_->file();
    if (nextUnit_ == units_) {
        if (Status read = file.readRecord(); read.failed()) return read.failureValue();
        if (file.isControlRecord()) return std::optional<ByteView>();
        const std::uint32_t length = file.recordLength();
        unit_ = opl::packedRecordLength(*dataSet_, length);
        // One transmitted record may pack several logical ones: with a unit of 80, a record of
        // 3200 bytes gives 40. Testing for equality first also keeps a zero length from being
        // divided by zero; it counts as one empty record.
        units_ = unit_ == length ? 1 : length / unit_;
        nextUnit_ = 0;
    }
    // The view points into the file's buffer and lasts only until the next readRecord().
    const ByteView record(file.data() + std::size_t{nextUnit_} * unit_, unit_);
    ++nextUnit_;
    return std::optional<ByteView>(record);
}

// A failed read and the end are both remembered, so later calls repeat them without touching the
// reader. A closed session is reported but not stored as this cursor's failure.
Result<std::optional<ByteView>> RecordCursor::step(std::uint32_t& count, bool runs) {
    count = 1;
    if (failure_) return *failure_;
    if (ended_) return std::optional<ByteView>();
    if (Status open = session_->usable(); open.failed()) return open.failureValue();
    if (session_->owner != this) {
        if (Status started = start(); started.failed()) {
            failure_ = started.failureValue();
            return *failure_;
        }
    }
    Result<std::optional<ByteView>> record = std::optional<ByteView>();
    // Runs are taken only from members with fixed-length records; everything else comes singly
    // with count 1.
    if (entryIndex_ && runs && opl::recordFormatLetter(*dataSet_) == 'F') {
        Result<opl::MemberRecord> run = reader_->nextRun(count);
        if (run.failed()) record = run.failureValue();
        else if (!run.value().endOfMember) record = std::optional<ByteView>(run.value().data);
    } else {
        record = entryIndex_ ? nextOfMember() : nextOfDataSet();
    }
    if (record.failed()) {
        failure_ = record.failureValue();
        return *failure_;
    }
    // Counts records and not calls: a run of 40 adds 40, so start() can pass over the right number
    // one at a time.
    if (record.value()) delivered_ += count;
    else ended_ = true;
    return record;
}

Result<std::optional<ByteView>> RecordCursor::next() {
    std::uint32_t count = 1;
    return step(count, false);
}

Result<std::optional<ByteView>> RecordCursor::nextRun(std::uint32_t& count) { return step(count, true); }

}  // namespace pelmor
