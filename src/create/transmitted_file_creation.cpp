/*
 * Turns a creation request into one transmitted file, sequential or partitioned. Creation::run
 * checks the request in a fixed order and stores the results that later steps use: record shape,
 * inputs, origin, data set name and encoder. Then sequential() or library() describes the data set
 * with callbacks that read the workstation files when the writer asks for records, and write()
 * puts the result in place through a ReplacingFile. A member's file can be read more than once, so
 * a tally per member keeps the figures of the first reading and later readings are checked against
 * it.
 */
#include "create/transmitted_file_creation.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "create/creation_inputs.h"
#include "create/ebcdic_encoder.h"
#include "create/workstation_records.h"
#include "xmitwrite/member_entry_builder.h"
#include "xmitwrite/record_blocking.h"
#include "xmitwrite/transmitted_file_writer.h"
#include "xmitwrite/transmitted_library_writer.h"

namespace opl {

namespace {

constexpr std::uint32_t HALF_TRACK = 27998;  // the largest block of which a 3390 track holds two

Failure refused(std::string message) {
    return Failure{RC_REFUSED, std::move(message)};
}

// Cuts without complaint: a name of more than 8 characters loses its end. Only a to z are changed,
// independent of the locale.
std::string upperCut(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text.substr(0, 8);
}

// The record format of the request with its defaults, checked.
Result<RecordShape> shapeOf(const CreationRequest& r) {
    RecordShape s;
    std::string f = r.recfm;
    for (char& c : f)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (f == "FB" || f == "F") s.kind = RecordKind::fixed;
    else if (f == "VB" || f == "V") s.kind = RecordKind::variable;
    else if (f == "U") s.kind = RecordKind::undefined;
    else return refused("Record format " + r.recfm + " is not FB, F, VB, V or U");
    // The two-letter forms that got this far are FB and VB, so the length alone tells blocked from
    // unblocked.
    s.blocked = f.size() == 2;
    const std::string limits = "RECFM " + f + ": ";
    switch (s.kind) {
        case RecordKind::fixed:
            // A negative LRECL means none was given. An explicit 0 is kept and refused by the
            // range check below.
            s.lrecl = r.lrecl < 0 ? 80 : static_cast<std::uint32_t>(r.lrecl);
            if (s.lrecl < 1 || s.lrecl > 32760) return refused(limits + "LRECL " + std::to_string(s.lrecl) + " is not 1 to 32760");
            // The default is the largest multiple of LRECL within half a track: for 80, 27998 / 80
            // = 349 records, 349 * 80 = 27920. An LRECL of 30000 makes the quotient 0, so max
            // falls back to one record per block.
            s.blksize = r.blksize != 0 ? r.blksize : s.blocked ? std::max(s.lrecl, HALF_TRACK / s.lrecl * s.lrecl) : s.lrecl;
            // The default meets these conditions by construction; they are there for a BLKSIZE
            // given in the request. An unblocked format allows exactly one record per block.
            if (s.blksize > 32760 || s.blksize % s.lrecl != 0 || (!s.blocked && s.blksize != s.lrecl))
                return refused(limits + "BLKSIZE " + std::to_string(s.blksize) + (s.blocked ? " is not a multiple of LRECL " : " is not LRECL ") +
                               std::to_string(s.lrecl) + " up to 32760");
            break;
        case RecordKind::variable:
            s.lrecl = r.lrecl < 0 ? 255 : static_cast<std::uint32_t>(r.lrecl);
            if (s.lrecl < 5 || s.lrecl > 32756) return refused(limits + "LRECL " + std::to_string(s.lrecl) + " is not 5 to 32756");
            // The 4 bytes on top of LRECL are the block's own descriptor word. LRECL 255 gives
            // 27998, while 32000 does not fit half a track and gives 32004.
            s.blksize = r.blksize != 0 ? r.blksize : s.blocked ? std::max(HALF_TRACK, s.lrecl + 4) : s.lrecl + 4;
            if (s.blksize > 32760 || s.blksize < s.lrecl + 4)
                return refused(limits + "BLKSIZE " + std::to_string(s.blksize) + " is not LRECL + 4 (" + std::to_string(s.lrecl + 4) + ") to 32760");
            break;
        case RecordKind::undefined:
            // With undefined records, LRECL 0 is valid and is the default; a larger value must fit
            // in the block.
            s.lrecl = r.lrecl < 0 ? 0 : static_cast<std::uint32_t>(r.lrecl);
            s.blksize = r.blksize != 0 ? r.blksize : 6144;
            if (s.blksize > 32760) return refused(limits + "BLKSIZE " + std::to_string(s.blksize) + " is not 1 to 32760");
            if (s.lrecl > s.blksize) return refused(limits + "LRECL " + std::to_string(s.lrecl) + " is beyond BLKSIZE");
            break;
    }
    return s;
}

std::uint8_t recfmFlags(const RecordShape& s) {
    return s.kind == RecordKind::variable ? 0x02 : 0x00;
}

// The name and the record format of a data set to write, as its shape makes them.
template <class DataSet>
void describeDataSet(DataSet& d, const std::string& dsn, const RecordShape& shape) {
    d.dsn = dsn;
    d.recfm = shape.recfmByte();
    d.recfmFlags = recfmFlags(shape);
    d.lrecl = shape.lrecl;
    d.blksize = shape.blksize;
}

// The output's name must not hold one of the inputs.
Status checkTarget(const CreationRequest& r, const std::vector<std::pair<dev_t, ino_t>>& inputs) {
    if (r.outputPath.empty()) return refused("No -out file named: -c writes the transmitted file given by -out");
    struct stat st {};
    // No file found under the output's name means that there is nothing to collide with.
    if (::stat(r.outputPath.c_str(), &st) != 0) return Status::success();
    // Comparing device and inode also catches an input reached through a link or another spelling
    // of its path. This comes before the replace test, so -replace cannot overwrite an input
    // either.
    for (const auto& [device, inode] : inputs)
        if (st.st_dev == device && st.st_ino == inode)
            return refused(r.outputPath + " is one of the inputs: -out must name another file");
    // An existing output that is not a regular file, such as a device, passes without -replace.
    if (!r.replace && S_ISREG(st.st_mode)) return refused(r.outputPath + " exists: -replace replaces it");
    return Status::success();
}

// What the first reading of a member's file found; a later reading must find the same.
struct MemberTally {
    FileRecords records;
    bool read = false;
};

// A file that is gone or other than at its first reading is named as such, whatever
// failed on the way (an open, blocks of other lengths).
Status sameAsFirstReading(const std::string& path, MemberTally& tally, const Result<FileRecords>& now, const Status& failure) {
    // The first successful reading fills the tally and sets the standard; a failed one leaves it
    // unread, so the next call counts as the first again.
    if (!tally.read) {
        if (now.failed()) return now.status();
        tally.records = now.value();
        tally.read = true;
        return failure;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return refused(path + ": the file disappeared while it was read");
    const FileRecords& first = tally.records;
    // This depends on the wording of the reader's message: it already names the cause, so it is
    // passed on unaltered.
    if (now.failed() && now.failureValue().message.find("changed while it was read") != std::string::npos) return now.status();
    // A failed reading has no figures of its own, so the file's present size and modification time
    // stand in for them; the record count can be compared only after a successful reading.
    const bool same = now.failed() ? static_cast<std::uint64_t>(st.st_size) == first.bytes && st.st_mtim.tv_sec == first.modified &&
                                         st.st_mtim.tv_nsec == first.modifiedNanoseconds
                                   : now.value().bytes == first.bytes && now.value().records == first.records &&
                                         now.value().modified == first.modified &&
                                         now.value().modifiedNanoseconds == first.modifiedNanoseconds;
    if (!same) return refused(path + ": the file changed while it was read");
    // The file is the same as before, so the reading failed for a reason of its own and that one
    // is reported.
    if (now.failed()) return now.status();
    return failure;
}

// Holds the state of one creation. The request and the note function are kept by reference and
// must outlive the object; the callbacks it builds point into it, so it must exist until the file
// is written.
class Creation {
public:
    Creation(const CreationRequest& r, const std::function<void(const std::string&)>& note) : r_(r), note_(note) {}

    Result<CreationOutcome> run() {
        Result<RecordShape> shape = shapeOf(r_);
        if (shape.failed()) return shape.failureValue();
        shape_ = shape.value();
        Result<CreationInputs> inputs = collectCreationInputs(r_.inputs, note_);
        if (inputs.failed()) return inputs.failureValue();
        inputs_ = std::move(inputs).value();
        std::vector<std::pair<dev_t, ino_t>> identities = inputs_.identities;
        // The message file joins the identities, so the output cannot overwrite it, but it does
        // not become a member or count as an input for the data set name.
        if (!r_.messagePath.empty()) {
            struct stat st {};
            if (::stat(r_.messagePath.c_str(), &st) != 0) return refused(r_.messagePath + ": " + std::strerror(errno));
            if (!S_ISREG(st.st_mode)) return refused(r_.messagePath + " is not a regular file");
            identities.emplace_back(st.st_dev, st.st_ino);
            messageSize_ = static_cast<std::uint64_t>(st.st_size);
        }
        if (Status s = checkTarget(r_, identities); s.failed()) return s.failureValue();
        // Must run before dataSetName(), which puts the sending user in front of a default name.
        if (Status s = origin(); s.failed()) return s.failureValue();
        if (Status s = dataSetName(); s.failed()) return s.failureValue();
        Result<EbcdicEncoder> encoder = EbcdicEncoder::fromCodePages(*r_.codePages);
        if (encoder.failed()) return encoder.failureValue();
        encoder_ = std::make_unique<EbcdicEncoder>(std::move(encoder).value());
        rules_.shape = shape_;
        rules_.binary = r_.binary;
        rules_.truncate = r_.truncate;
        rules_.substitute = r_.substitute;
        // Holds for undefined records and for every sequential data set; members of an F or V
        // library go without it.
        rules_.blankForEmpty = shape_.kind == RecordKind::undefined || !inputs_.partitioned;
        return inputs_.partitioned ? library() : sequential();
    }

private:
    const CreationRequest& r_;
    const std::function<void(const std::string&)>& note_;
    RecordShape shape_;
    RecordRules rules_;
    CreationInputs inputs_;
    // The callbacks hold this as a plain pointer, so it must not be replaced once they are built.
    std::unique_ptr<EbcdicEncoder> encoder_;
    TransmissionOrigin origin_;
    std::string dsn_;
    std::uint64_t messageSize_ = 0;
    // Filled through a pointer by the sequential reading, or summed from the tallies for a
    // library. Records of the message are not counted.
    std::uint64_t records_ = 0;

    // Sets both parts to this system's defaults, then replaces both when a value is given.
    // "sys1.oper" gives SYS1 and OPER; "sys1", ".oper", "sys1." and "a.b.c" are refused, as
    // exactly one dot with text on either side is needed.
    static Status node(const std::string& given, const char* option, std::string& node, std::string& user) {
        node = defaultNodeName();
        user = defaultUserName();
        if (given.empty()) return Status::success();
        const std::size_t dot = given.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == given.size() || given.find('.', dot + 1) != std::string::npos)
            return refused(std::string(option) + " " + given + " is not NODE.USER");
        node = upperCut(given.substr(0, dot));
        user = upperCut(given.substr(dot + 1));
        return Status::success();
    }

    Status origin() {
        if (Status s = node(r_.from, "-from", origin_.fromNode, origin_.fromUser); s.failed()) return s;
        if (Status s = node(r_.to, "-to", origin_.toNode, origin_.toUser); s.failed()) return s;
        origin_.timeStamp = r_.timeStamp;
        return Status::success();
    }

    Status dataSetName() {
        if (!r_.dsn.empty()) {
            dsn_ = r_.dsn;
            for (char& c : dsn_)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (!isDataSetName(dsn_))
                return refused("Data set name " + r_.dsn + " is not qualifiers of 1 to 8 of A-Z, 0-9, @, #, $ and -, 44 characters at most");
            return Status::success();
        }
        // Several files have no name of their own: the output's is taken.
        std::string base = r_.inputs.size() == 1 ? inputs_.baseName : r_.outputPath.substr(r_.outputPath.rfind('/') + 1);
        // Only the output's last extension goes: "out/jobs.v2.xmi" gives "jobs.v2", hence
        // USER.JOBS.V2 for a sender called USER. A single input keeps its extension as a further
        // qualifier.
        if (r_.inputs.size() != 1) base = base.substr(0, base.rfind('.'));
        for (char& c : base)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        dsn_ = origin_.fromUser + "." + base;
        // A default can fail too, for instance through a file name with a blank or a part of more
        // than 8 characters.
        if (!isDataSetName(dsn_))
            return refused("The data set name " + dsn_ + " made from " + base + " is not valid: -dsn NAME gives one");
        return Status::success();
    }

    Result<CreationOutcome> write(const TransmittedFileContents& contents) {
        ReplacingFile file;
        if (Status s = file.open(r_.outputPath); s.failed()) return s.failureValue();
        if (Status s = writeTransmittedFile(file, contents); s.failed()) {
            // What was written so far is dropped, so a failed run does not go on to place().
            file.discard();
            return s.failureValue();
        }
        Result<Placement> placed = file.place(r_.replace);
        if (placed.failed()) return placed.failureValue();
        // checkTarget has refused an existing regular file before, but one may have appeared
        // during the writing; the answer is then the same refusal.
        if (placed.value() == Placement::kept) return refused(r_.outputPath + " exists: -replace replaces it");
        CreationOutcome out;
        out.placement = placed.value();
        out.partitioned = inputs_.partitioned;
        out.dsn = dsn_;
        out.members = inputs_.partitioned ? inputs_.files.size() : 0;
        out.records = records_;
        return out;
    }

    // Each record becomes one logical record of the file.
    std::function<Status(RecordSink&)> recordsOf(std::string path, RecordRules rules, std::uint64_t* count) {
        const EbcdicEncoder* encoder = encoder_.get();
        return [path = std::move(path), rules, encoder, count](RecordSink& sink) -> Status {
            Result<FileRecords> read = readWorkstationRecords(path, rules, *encoder, sink);
            if (read.failed()) return read.status();
            // Assigned, not added, so running the callback again does not double the count.
            if (count != nullptr) *count = read.value().records;
            return Status::success();
        };
    }

    // Returns null when the request has no message. The contents take a plain pointer to the
    // result, so the caller keeps the owner alive until write() has returned.
    std::unique_ptr<SequentialDataSet> messageDataSet() {
        if (r_.messagePath.empty()) return nullptr;
        auto m = std::make_unique<SequentialDataSet>();
        m->messages = true;
        RecordRules rules;
        // The message has a fixed shape of its own, VB 255, whatever record format the data set
        // has; -binary is not passed on either.
        rules.shape = RecordShape{RecordKind::variable, true, 255, HALF_TRACK};
        rules.truncate = r_.truncate;
        rules.substitute = r_.substitute;
        rules.blankForEmpty = true;
        describeDataSet(*m, "", rules.shape);
        m->size = messageSize_;
        m->source = recordsOf(r_.messagePath, rules, nullptr);
        return m;
    }

    Result<CreationOutcome> sequential() {
        SequentialDataSet d;
        describeDataSet(d, dsn_, shape_);
        struct stat st {};
        // When this stat fails the size keeps its initial value; the error is left to the reading
        // that follows.
        if (::stat(inputs_.files.front().path.c_str(), &st) == 0) d.size = static_cast<std::uint64_t>(st.st_size);
        d.source = recordsOf(inputs_.files.front().path, rules_, &records_);
        const std::unique_ptr<SequentialDataSet> message = messageDataSet();
        TransmittedFileContents contents;
        contents.origin = origin_;
        contents.message = message.get();
        contents.sequential = &d;
        return write(contents);
    }

    // Builds a description and a set of callbacks for each member, lets PreparedLibrary work on
    // them, then writes the result. The members' order is that of inputs_.files, already sorted by
    // name.
    Result<CreationOutcome> library() {
        LibraryDescription d;
        describeDataSet(d, dsn_, shape_);
        d.fromNode = origin_.fromNode;
        d.fromUser = origin_.fromUser;
        d.toNode = origin_.toNode;
        d.toUser = origin_.toUser;
        d.timeStamp = origin_.timeStamp;
        // Statistics count text lines, so binary members and undefined records go without them
        // even when requested.
        const bool statistics = r_.statistics && !r_.binary && shape_.kind != RecordKind::undefined;
        std::vector<std::shared_ptr<MemberTally>> tallies;
        std::vector<LibraryMember> members;
        for (const InputFile& f : inputs_.files) {
            // Shared by the member's callbacks and the list of tallies, so that the block length
            // count, the readings and the directory entry all work from the same figures.
            auto tally = std::make_shared<MemberTally>();
            tallies.push_back(tally);
            LibraryMember m;
            m.entry = plainMemberEntry(f.memberName);
            const EbcdicEncoder* encoder = encoder_.get();
            // The limit protects the 16-bit line counts set in completeEntry, where 65536 would
            // wrap to 0.
            const auto countable = [statistics, path = f.path](const FileRecords& read) -> Status {
                if (statistics && read.records > ISPF_LINES_MAX)
                    return refused(path + ": " + std::to_string(read.records) +
                                   " lines, more than the 65535 that ISPF statistics count (-nostats leaves them out)");
                return Status::success();
            };
            m.source = [path = f.path, rules = rules_, encoder, tally, countable](RecordSink& blocks) -> Status {
                RecordBlocker blocker(rules.shape, blocks);
                const Result<FileRecords> read = readWorkstationRecords(path, rules, *encoder, blocker);
                // After a failed reading the blocker is not finished, as its last block would be
                // incomplete; the failure itself travels in `read`.
                const Status finished = read.failed() ? Status::success() : blocker.finish();
                if (Status s = sameAsFirstReading(path, *tally, read, finished); s.failed()) return s;
                // value() can be taken here because sameAsFirstReading returns a failure for every
                // failed reading.
                return countable(read.value());
            };
            // F records: their count is all that the blocks' lengths depend on, and line
            // ends are counted without translating the lines.
            if (shape_.kind == RecordKind::fixed)
                m.blockLengths = [path = f.path, rules = rules_, tally, countable]() -> Result<std::vector<std::uint32_t>> {
                    const Result<FileRecords> counted = countWorkstationRecords(path, rules);
                    // When the count comes first it fills the tally, and the translation that
                    // follows must find the same number of records, the same size and the same
                    // time stamp.
                    if (Status s = sameAsFirstReading(path, *tally, counted, Status::success()); s.failed()) return s.failureValue();
                    if (Status s = countable(counted.value()); s.failed()) return s.failureValue();
                    return fixedBlockLengths(rules.shape, counted.value().records);
                };
            if (statistics) {
                const std::string user = origin_.fromUser;
                // Reads the tally when it is called, not now, so a reading must have filled it by
                // then.
                m.completeEntry = [tally, user](MemberEntry& e) {
                    IspfStatisticsValues s;
                    // The file's modification time serves for both dates, and the initial line
                    // count equals the present one.
                    s.created = s.changed = tally->records.modified;
                    s.lines = s.initialLines = static_cast<std::uint16_t>(tally->records.records);
                    s.user = user;
                    putIspfStatistics(e, s);
                };
            }
            members.push_back(std::move(m));
        }
        Result<PreparedLibrary> prepared = PreparedLibrary::prepare(d, members);
        if (prepared.failed()) return prepared.failureValue();
        // An optional hook between the preparation and the writing; a file changed here is caught
        // by the comparison with its tally when it is read again.
        if (r_.betweenPasses) r_.betweenPasses();
        // Taken from the first readings, so a member read again during the writing is counted
        // once.
        for (const auto& t : tallies) records_ += t->records.records;
        const std::unique_ptr<SequentialDataSet> message = messageDataSet();
        TransmittedFileContents contents;
        contents.origin = origin_;
        contents.message = message.get();
        contents.library = &prepared.value();
        return write(contents);
    }
};

}  // namespace

std::string defaultNodeName() {
    char host[256] = {};
    // One byte is held back and the array starts zeroed, because gethostname need not terminate a
    // name that it cuts short.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "PELMOR";
    std::string name = host;
    // The domain goes first, then the length: "buildserver.example" gives BUILDSER.
    return upperCut(name.substr(0, name.find('.')));
}

std::string defaultUserName() {
    // The account of the effective user id comes before the environment variable, which the caller
    // can set to anything; a fixed name is the last resort.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr && pw->pw_name[0] != '\0')
        return upperCut(pw->pw_name);
    if (const char* user = std::getenv("USER"); user != nullptr && user[0] != '\0') return upperCut(user);
    return "USER";
}

Result<CreationOutcome> createTransmittedFile(const CreationRequest& request,
                                              const std::function<void(const std::string&)>& note) {
    // The temporary object lives until run() returns, by which time the file has been written, so
    // no callback outlives it.
    return Creation(request, note).run();
}

}  // namespace opl
