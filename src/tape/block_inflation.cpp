#include "tape/block_inflation.h"

#include <bzlib.h>
#include <zlib.h>

#include <climits>

namespace opl {

namespace {

Status damaged(const char* what) { return Status::failure(RC_DAMAGED, what); }

// Both libraries take lengths as unsigned int; a block is far below that, and a longer one
// is refused before any call.
constexpr std::size_t MAX_STREAM = UINT_MAX / 2;

}  // namespace

struct TapeBlockInflater::Zlib {
    z_stream stream{};
    bool started = false;
    ~Zlib() {
        if (started) inflateEnd(&stream);
    }
};

TapeBlockInflater::TapeBlockInflater() = default;
TapeBlockInflater::~TapeBlockInflater() = default;

std::uint8_t* TapeBlockInflater::output(std::size_t capacity) {
    // Not zeroed: only the bytes a library wrote are ever looked at.
    if (capacity_ < capacity) {
        out_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        capacity_ = capacity;
    }
    return out_.get();
}

Status TapeBlockInflater::inflateZlib(ByteView compressed, std::size_t limit) {
    if (!zlib_) zlib_ = std::make_unique<Zlib>();
    z_stream& stream = zlib_->stream;
    if (!zlib_->started) {
        if (inflateInit(&stream) != Z_OK) return damaged("zlib could not start");
        zlib_->started = true;
    } else if (inflateReset(&stream) != Z_OK) {
        return damaged("zlib could not start");
    }
    // One byte beyond the limit tells a block that is too long from one that just fits.
    const std::size_t room = limit + 1;
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = output(room);
    stream.avail_out = static_cast<uInt>(room);
    const int rc = ::inflate(&stream, Z_FINISH);
    const std::size_t produced = room - stream.avail_out;
    if (produced > limit) return damaged("compressed block inflates beyond its limit");
    if (rc != Z_STREAM_END) return damaged("compressed block does not inflate");
    if (stream.avail_in != 0) return damaged("data after the compressed block");
    length_ = produced;
    return Status::success();
}

Status TapeBlockInflater::inflateBzip2(ByteView compressed, std::size_t limit) {
    // libbz2 has no reset: its stream starts anew for every block.
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return damaged("bzip2 could not start");
    struct End {
        bz_stream& s;
        ~End() { BZ2_bzDecompressEnd(&s); }
    } end{stream};
    const std::size_t room = limit + 1;
    stream.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(compressed.data()));
    stream.avail_in = static_cast<unsigned int>(compressed.size());
    stream.next_out = reinterpret_cast<char*>(output(room));
    stream.avail_out = static_cast<unsigned int>(room);
    int rc = BZ_OK;
    // bzip2 stops at each full output buffer or input end; loop until it says which.
    while (rc == BZ_OK && stream.avail_out != 0 && stream.avail_in != 0) rc = BZ2_bzDecompress(&stream);
    if (rc == BZ_OK && stream.avail_out != 0) rc = BZ2_bzDecompress(&stream);
    const std::size_t produced = room - stream.avail_out;
    if (produced > limit) return damaged("compressed block inflates beyond its limit");
    if (rc != BZ_STREAM_END) return damaged("compressed block does not inflate");
    if (stream.avail_in != 0) return damaged("data after the compressed block");
    length_ = produced;
    return Status::success();
}

Status TapeBlockInflater::inflate(std::uint8_t method, ByteView compressed, std::size_t limit) {
    length_ = 0;
    if (compressed.size() > MAX_STREAM || limit >= MAX_STREAM) return damaged("compressed block too long");
    switch (method) {
        case TAPE_ZLIB: return inflateZlib(compressed, limit);
        case TAPE_BZIP2: return inflateBzip2(compressed, limit);
        default: return damaged("unknown compression method");
    }
}

}  // namespace opl
