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

Status inflateZlib(ByteView compressed, std::size_t limit, std::vector<std::uint8_t>& out) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return damaged("zlib could not start");
    struct End {
        z_stream& s;
        ~End() { inflateEnd(&s); }
    } end{stream};
    // One byte beyond the limit tells a block that is too long from one that just fits.
    out.resize(limit + 1);
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&stream, Z_FINISH);
    const std::size_t produced = out.size() - stream.avail_out;
    if (produced > limit) return damaged("compressed block inflates beyond its limit");
    if (rc != Z_STREAM_END) return damaged("compressed block does not inflate");
    if (stream.avail_in != 0) return damaged("data after the compressed block");
    out.resize(produced);
    return Status::success();
}

Status inflateBzip2(ByteView compressed, std::size_t limit, std::vector<std::uint8_t>& out) {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return damaged("bzip2 could not start");
    struct End {
        bz_stream& s;
        ~End() { BZ2_bzDecompressEnd(&s); }
    } end{stream};
    out.resize(limit + 1);
    stream.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(compressed.data()));
    stream.avail_in = static_cast<unsigned int>(compressed.size());
    stream.next_out = reinterpret_cast<char*>(out.data());
    stream.avail_out = static_cast<unsigned int>(out.size());
    int rc = BZ_OK;
    // bzip2 stops at each full output buffer or input end; loop until it says which.
    while (rc == BZ_OK && stream.avail_out != 0 && stream.avail_in != 0) rc = BZ2_bzDecompress(&stream);
    if (rc == BZ_OK && stream.avail_out != 0) rc = BZ2_bzDecompress(&stream);
    const std::size_t produced = out.size() - stream.avail_out;
    if (produced > limit) return damaged("compressed block inflates beyond its limit");
    if (rc != BZ_STREAM_END) return damaged("compressed block does not inflate");
    if (stream.avail_in != 0) return damaged("data after the compressed block");
    out.resize(produced);
    return Status::success();
}

}  // namespace

Status inflateTapeBlock(std::uint8_t method, ByteView compressed, std::size_t limit, std::vector<std::uint8_t>& out) {
    if (compressed.size() > MAX_STREAM || limit >= MAX_STREAM) return damaged("compressed block too long");
    switch (method) {
        case TAPE_ZLIB: return inflateZlib(compressed, limit, out);
        case TAPE_BZIP2: return inflateBzip2(compressed, limit, out);
        default: return damaged("unknown compression method");
    }
}

}  // namespace opl
