/*
 * Turns a regular workstation file into records for a sink, or counts the records it would give.
 * One read loop opens the file, passes it in pieces to a consumer and, once the file proves
 * unchanged, tells the consumer to finish. Four consumers share that take, end and records shape:
 * one builds EBCDIC records from lines, one cuts raw bytes, and two count for text and binary
 * without a sink. Since a piece can end anywhere, consumers carry their unfinished line or record
 * from one take to the next. Records reach the sink while reading goes on, so after a failure it
 * may already hold some.
 */
#include "create/workstation_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/string_format.h"

namespace opl {

namespace {

// 65536 bytes per read. A line, a CR LF pair or a UTF-8 sequence may straddle two pieces.
constexpr std::size_t READ_PIECE = 1 << 16;

// Owns one descriptor and closes it on every way out of the reading, early failures included.
// Copying is deleted because two owners would close the same number twice. A negative value from a
// failed open is left alone.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The errno value comes in as an argument, captured before the string building here could change
// it.
Failure fileFailure(const std::string& path, const char* operation, int error) {
    return Failure{RC_REFUSED, path + ": " + operation + " error: " + std::strerror(error)};
}

// Lines into records. A run of bytes that stand for one character each goes through the
// table at once; tabs, CRs, UTF-8 sequences and bytes without an EBCDIC form go one at a
// time, as does everything while a CR or a UTF-8 sequence is pending.
class LineBuilder {
public:
    LineBuilder(const std::string& path, const RecordRules& rules, const EbcdicEncoder& encoder, RecordSink& sink)
        : path_(path), rules_(rules), encoder_(encoder), sink_(sink), limit_(recordDataLimit(rules.shape)),
          record_(std::max<std::uint32_t>(limit_, 1)) {}

    // Takes the fast path up to the next byte that needs a decision, gives that byte to byte(),
    // and repeats. Pending state outlives the call, so a CR at the end of one piece still pairs
    // with an LF at the start of the next.
    Status take(const std::uint8_t* p, std::size_t n) {
        const std::uint8_t* const end = p + n;
        const std::uint8_t* lineEnd = nullptr;  // the next LF at or after p, or end
        while (p < end) {
            if (utf8Pending_ > 0 || pendingCr_) {
                if (Status s = byte(*p++); s.failed()) return s;
                continue;
            }
            // The LF found is remembered, because a line with several bytes that are not direct
            // comes round this loop repeatedly and would otherwise be searched anew each time. It
            // is looked for again once p has passed it.
            if (lineEnd == nullptr || lineEnd < p) {
                const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
                lineEnd = found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
            }
            const std::uint8_t* stop = lineEnd;
            if (encoder_.allDirect()) {
                // Only a last CR (dropped before LF, pending at the piece's end) is not text.
                if (stop > p && stop[-1] == '\r') --stop;
                if (Status s = text(p, stop); s.failed()) return s;
            } else {
                // Here the run stops at the first byte without a direct translation, or at the
                // line's end, whichever comes first.
                const std::uint8_t* q = p;
                while (q < lineEnd && encoder_.isDirect(*q)) ++q;
                stop = q;
                if (Status s = run(p, stop); s.failed()) return s;
            }
            p = stop;
            // The byte at the stop is the LF, a CR before it or at the piece's end, or one that is
            // not direct.
            if (p < end)
                if (Status s = byte(*p++); s.failed()) return s;
        }
        return Status::success();
    }

    // Settles what the last piece left open: a cut-off UTF-8 sequence counts as a malformed
    // character, and a CR with no LF after it as an ordinary character. A last line without LF
    // still gives its record, while an empty file, or one ending in LF, gives no extra one.
    Status end() {
        if (utf8Pending_ > 0) {
            utf8Pending_ = 0;
            if (Status s = character(0xFFFFFFFFu); s.failed()) return s;
        }
        if (pendingCr_) {
            pendingCr_ = false;
            if (Status s = character('\r'); s.failed()) return s;
        }
        if (lineStarted_) return endLine();
        return Status::success();
    }

    std::uint64_t records() const { return records_; }

private:
    // Direct bytes and tabs, no LF.
    Status text(const std::uint8_t* p, const std::uint8_t* end) {
        while (p < end) {
            const void* tab = std::memchr(p, '\t', static_cast<std::size_t>(end - p));
            const std::uint8_t* const stop = tab != nullptr ? static_cast<const std::uint8_t*>(tab) : end;
            if (Status s = run(p, stop); s.failed()) return s;
            p = stop;
            if (p < end) {
                lineStarted_ = true;
                if (Status s = character(*p++); s.failed()) return s;
            }
        }
        return Status::success();
    }

    // Bytes that directTable() translates, each one column.
    Status run(const std::uint8_t* p, const std::uint8_t* end) {
        if (p == end) return Status::success();
        lineStarted_ = true;
        const std::size_t n = static_cast<std::size_t>(end - p);
        // length_ never exceeds limit_ here, so the subtraction cannot wrap. With a limit of 80,
        // 78 bytes filled and a run of 5, 2 bytes are stored and 3 are left over, which is an
        // error unless cutting was asked for.
        const std::size_t fits = std::min<std::size_t>(n, limit_ - length_);
        encoder_.directTable().translate(record_.data() + length_, p, fits);
        length_ += fits;
        // Counts the cut bytes too, so the column stays that of the input line.
        column_ += n;
        if (fits < n && !rules_.truncate) return longLine();
        return Status::success();
    }

    // Lines and records go one to one, so the records finished plus one is the number of the
    // current line.
    Status longLine() const {
        return Status::failure(RC_REFUSED, formatText("%s:%llu: the line is longer than the %u bytes of a record (-trunc cuts it)",
                                                      path_.c_str(), static_cast<unsigned long long>(records_ + 1), limit_));
    }

    // The slow path, one byte at a time. An LF inside an unfinished UTF-8 sequence does not end
    // the line at once: the sequence is first reported as malformed, then the LF is handled
    // afresh.
    Status byte(std::uint8_t b) {
        if (b == '\n' && utf8Pending_ == 0) {
            pendingCr_ = false;
            return endLine();
        }
        // The held CR was not followed by LF, so it belongs to the text. In CR CR LF the first CR
        // is kept and the second dropped.
        if (pendingCr_) {
            pendingCr_ = false;
            if (Status s = character('\r'); s.failed()) return s;
        }
        // Set before the CR is held back, so that a file whose last line is a lone CR still gives
        // a record for it.
        lineStarted_ = true;
        if (b == '\r' && utf8Pending_ == 0) {
            pendingCr_ = true;
            return Status::success();
        }
        if (!encoder_.readsUtf8()) return character(b);
        // UTF-8: a sequence gathered into its code point; a malformed one is a character
        // without an EBCDIC byte.
        if (utf8Pending_ > 0) {
            if ((b & 0xC0) == 0x80) {
                // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
                codePoint_ = (codePoint_ << 6) | (b & 0x3F);
                if (--utf8Pending_ == 0) return character(codePoint_);
                return Status::success();
            }
            // The byte that broke the sequence is not part of it. Pending is cleared first, so the
            // call below treats the byte as a fresh start and recurses no further.
            utf8Pending_ = 0;
            if (Status s = character(0xFFFFFFFFu); s.failed()) return s;
            return byte(b);
        }
        if (b < 0x80) return character(b);
        // The lead byte gives the top bits of the code point and the number of continuation bytes
        // to wait for. A stray continuation byte falls through to the malformed case.
        if ((b & 0xE0) == 0xC0) codePoint_ = b & 0x1F, utf8Pending_ = 1;
        else if ((b & 0xF0) == 0xE0) codePoint_ = b & 0x0F, utf8Pending_ = 2;
        else if ((b & 0xF8) == 0xF0) codePoint_ = b & 0x07, utf8Pending_ = 3;
        else return character(0xFFFFFFFFu);
        return Status::success();
    }

    // Puts one character into the record. 0xFFFFFFFF stands for a malformed sequence; it lies
    // beyond the last Unicode code point, 0x10FFFF, so it cannot be mistaken for a real character.
    Status character(char32_t c) {
        if (c == '\t') {
            // At least one blank, then on to the next stop: from column 3 a tab gives 5 blanks,
            // from column 8 it gives 8. X'40' is the EBCDIC blank.
            do {
                if (Status s = put(0x40); s.failed()) return s;
            } while (column_ % 8 != 0);
            return Status::success();
        }
        std::optional<std::uint8_t> e = encoder_.readsUtf8() || c > 0xFF ? encoder_.fromCodePoint(c)
                                                                         : encoder_.fromByte(static_cast<std::uint8_t>(c));
        if (!e) {
            if (!rules_.substitute) {
                const std::string shown = c == 0xFFFFFFFFu ? std::string("a byte that is not UTF-8")
                                          : encoder_.readsUtf8() ? formatText("character U+%04X", static_cast<unsigned>(c))
                                                                 : formatText("character X'%02X'", static_cast<unsigned>(c));
                return Status::failure(RC_REFUSED, formatText("%s:%llu: %s has no form in EBCDIC code page %u (-subst puts X'3F' in its place)",
                                                              path_.c_str(), static_cast<unsigned long long>(records_ + 1),
                                                              shown.c_str(), encoder_.ebcdicCodePage()));
            }
            e = encoder_.substitute();
        }
        return put(*e);
    }

    // The column advances even when the byte is cut, which also lets the tab loop above come to
    // its end past the limit.
    Status put(std::uint8_t e) {
        ++column_;
        if (length_ < limit_) {
            record_[length_++] = e;
            return Status::success();
        }
        if (rules_.truncate) return Status::success();
        return longLine();
    }

    // Finishes the record, hands it over and resets the state of the line. Fixed records are
    // filled up first: 3 bytes under a limit of 80 get 77 blanks. Others keep their length, apart
    // from the one blank for an empty line where the rules ask for it.
    Status endLine() {
        if (rules_.shape.kind == RecordKind::fixed) {
            std::memset(record_.data() + length_, 0x40, limit_ - length_);
            length_ = limit_;
        }
        if (length_ == 0 && rules_.blankForEmpty) record_[length_++] = 0x40;
        // The view points into the buffer that the next line overwrites, so its bytes hold good
        // only until that line is built.
        const Status s = sink_.writeRecord(ByteView(record_.data(), length_));
        ++records_;
        length_ = 0;
        column_ = 0;
        lineStarted_ = false;
        return s;
    }

    const std::string& path_;
    const RecordRules& rules_;
    const EbcdicEncoder& encoder_;
    RecordSink& sink_;
    // Must stay declared before record_, whose size is computed from it during construction.
    const std::uint32_t limit_;
    std::vector<std::uint8_t> record_;  // the record being filled, `length_` bytes of it
    std::uint32_t length_ = 0;
    std::uint64_t records_ = 0;
    // Column in the input line after tab expansion, counting from 0; it may run past length_ when
    // a line is cut.
    std::uint64_t column_ = 0;
    char32_t codePoint_ = 0;
    int utf8Pending_ = 0;
    bool pendingCr_ = false;
    // Tells a line begun but not ended from no line at all, which length_ cannot do.
    bool lineStarted_ = false;
};

// The bytes cut into records of the limit; F's last padded with X'00'.
class BinaryCutter {
public:
    BinaryCutter(const RecordRules& rules, RecordSink& sink) : rules_(rules), sink_(sink), limit_(recordDataLimit(rules.shape)) {
        record_.reserve(limit_);
    }
    Status take(const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            // Fills the record up to the limit across piece boundaries: 200 bytes under a limit of
            // 80 give 80, 80 and a remainder of 40 that waits for end().
            const std::size_t k = std::min<std::size_t>(n, limit_ - record_.size());
            record_.insert(record_.end(), p, p + k);
            p += k;
            n -= k;
            if (record_.size() == limit_)
                if (Status s = flush(); s.failed()) return s;
        }
        return Status::success();
    }
    Status end() {
        // A file that is empty or an exact multiple of the limit leaves nothing over, so no padded
        // extra record appears.
        if (record_.empty()) return Status::success();
        if (rules_.shape.kind == RecordKind::fixed) record_.resize(limit_, 0x00);
        return flush();
    }
    std::uint64_t records() const { return records_; }

private:
    Status flush() {
        const Status s = sink_.writeRecord(ByteView(record_.data(), record_.size()));
        ++records_;
        record_.clear();
        return s;
    }
    const RecordRules& rules_;
    RecordSink& sink_;
    const std::uint32_t limit_;
    std::vector<std::uint8_t> record_;
    std::uint64_t records_ = 0;
};

// Line ends counted; a last line without one counts too.
class LineCounter {
public:
    Status take(const std::uint8_t* p, std::size_t n) {
        const std::uint8_t* const end = p + n;
        while (const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            ++records_;
            p = static_cast<const std::uint8_t*>(found) + 1;
        }
        // Remembers whether the bytes so far stop in the middle of a line; the next piece
        // overrides it. This matches the line builder, which also makes a record of an unended
        // last line.
        if (n > 0) open_ = end[-1] != '\n';
        return Status::success();
    }
    Status end() {
        if (open_) ++records_;
        return Status::success();
    }
    std::uint64_t records() const { return records_; }

private:
    std::uint64_t records_ = 0;
    bool open_ = false;
};

// Counts binary records from the length alone, rounding up as the cutter does: 200 bytes at 80
// give (200 + 79) / 80 = 3, and 0 bytes give 0. The limit is a divisor, so it must not be 0.
class ByteCounter {
public:
    explicit ByteCounter(std::uint32_t limit) : limit_(limit) {}
    Status take(const std::uint8_t*, std::size_t n) {
        bytes_ += n;
        return Status::success();
    }
    Status end() { return Status::success(); }
    std::uint64_t records() const { return (bytes_ + limit_ - 1) / limit_; }

private:
    const std::uint32_t limit_;
    std::uint64_t bytes_ = 0;
};

// Compares size and modification time to the nanosecond. Both readings come from one open
// descriptor, so the file's identity needs no check.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

template <typename Consumer>
Result<FileRecords> readWith(const std::string& path, Consumer& consumer) {
    // Not blocking: a FIFO put in a file's place must not hang the open.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return fileFailure(path, "open", errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fileFailure(path, "fstat", errno);
    // Checked on the open descriptor, so the answer concerns the very file that is read, whatever
    // its name comes to mean.
    if (!S_ISREG(st.st_mode)) return Failure{RC_REFUSED, path + ": not a regular file"};
    FileRecords out;
    out.modified = st.st_mtim.tv_sec;
    out.modifiedNanoseconds = st.st_mtim.tv_nsec;
    std::vector<std::uint8_t> piece(READ_PIECE);
    for (;;) {
        const ssize_t n = ::read(fd.get(), piece.data(), piece.size());
        if (n < 0) {
            // A signal interrupted the read before any data came; nothing is lost by trying again.
            if (errno == EINTR) continue;
            return fileFailure(path, "read", errno);
        }
        if (n == 0) break;
        out.bytes += static_cast<std::uint64_t>(n);
        if (Status s = consumer.take(piece.data(), static_cast<std::size_t>(n)); s.failed()) return s.failureValue();
    }
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0) return fileFailure(path, "fstat", errno);
    // The byte total is compared as well, so a reading that came out shorter or longer than the
    // first size is refused. This comes before end(), which keeps the unfinished last record of a
    // changed file from the sink.
    if (!sameFile(st, after) || out.bytes != static_cast<std::uint64_t>(st.st_size))
        return Failure{RC_REFUSED, path + ": the file changed while it was read"};
    if (Status s = consumer.end(); s.failed()) return s.failureValue();
    out.records = consumer.records();
    return out;
}

}  // namespace

std::uint32_t recordDataLimit(const RecordShape& shape) {
    switch (shape.kind) {
        case RecordKind::fixed: return shape.lrecl;
        // The LRECL of a variable record includes its 4-byte descriptor word, so 255 leaves 251
        // bytes of data.
        case RecordKind::variable: return shape.lrecl - 4;
        case RecordKind::undefined: break;
    }
    return shape.blksize;
}

Result<FileRecords> readWorkstationRecords(const std::string& path, const RecordRules& rules, const EbcdicEncoder& encoder,
                                           RecordSink& sink) {
    if (rules.binary) {
        BinaryCutter cutter(rules, sink);
        return readWith(path, cutter);
    }
    LineBuilder lines(path, rules, encoder, sink);
    return readWith(path, lines);
}

// Needs neither encoder nor sink: a text line gives one record however long it is, and binary
// records follow from the size.
Result<FileRecords> countWorkstationRecords(const std::string& path, const RecordRules& rules) {
    if (rules.binary) {
        ByteCounter bytes(recordDataLimit(rules.shape));
        return readWith(path, bytes);
    }
    LineCounter lines;
    return readWith(path, lines);
}

}  // namespace opl
