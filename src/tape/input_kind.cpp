#include "tape/input_kind.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "tape/tape_block_reader.h"

namespace opl {

namespace {

// "INMR01" in EBCDIC, behind the segment's length and flags bytes.
constexpr std::uint8_t INMR01[] = {0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF1};
constexpr std::uint8_t SEGMENT_FLAGS_CONTROL = 0x20;
constexpr std::uint8_t CHUNK_KNOWN_FLAGS =
    CHUNK_START_OF_BLOCK | CHUNK_TAPE_MARK | CHUNK_END_OF_BLOCK | CHUNK_COMPRESSION;

// "VOL1" in EBCDIC: the first block of a labeled tape.
constexpr std::uint8_t VOL1[] = {0xE5, 0xD6, 0xD3, 0xF1};

bool knownChunkFlags(std::uint8_t flags) {
    return (flags & ~CHUNK_KNOWN_FLAGS) == 0 && (flags & CHUNK_COMPRESSION) != CHUNK_COMPRESSION;
}

bool startsTransmittedFile(const std::uint8_t* head, std::size_t length) {
    return length >= 2 + sizeof INMR01 && head[0] >= 2 + sizeof INMR01 && (head[1] & SEGMENT_FLAGS_CONTROL) != 0 &&
           std::memcmp(head + 2, INMR01, sizeof INMR01) == 0;
}

// The first chunk of an image follows nothing, so its previous length is 0; it is either
// a tape mark (no data) or the start of a block with data. Unknown flag bits, or a
// compression code that names no method, make it something else.
bool startsTapeImage(const std::uint8_t* head, std::size_t length) {
    if (length < CHUNK_HEADER_LENGTH) return false;
    const std::uint32_t current = head[0] | (head[1] << 8);
    const std::uint32_t previous = head[2] | (head[3] << 8);
    const std::uint8_t flags = head[4];
    if (previous != 0 || !knownChunkFlags(flags)) return false;
    if ((flags & CHUNK_TAPE_MARK) != 0) return current == 0 && (flags & ~CHUNK_TAPE_MARK & ~CHUNK_COMPRESSION) == 0;
    return (flags & CHUNK_START_OF_BLOCK) != 0 && current > 0;
}

}  // namespace

InputKind inputKindOf(const std::uint8_t* head, std::size_t length) {
    if (startsTransmittedFile(head, length)) return InputKind::TRANSMITTED;
    if (startsTapeImage(head, length)) return InputKind::TAPE_IMAGE;
    return InputKind::OTHER;
}

InputKind inputKindOfFile(const std::string& path) {
    struct stat info {};
    // Reading a pipe or a device here would take bytes the reader needs, or never end.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return InputKind::OTHER;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return InputKind::OTHER;
    std::uint8_t head[16];
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return inputKindOf(head, n);
}

bool looksLikeDamagedTapeImage(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::uint8_t head[CHUNK_HEADER_LENGTH + sizeof VOL1];
    std::uint8_t next[CHUNK_HEADER_LENGTH];
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    bool chained = false;
    if (n >= CHUNK_HEADER_LENGTH) {
        // The second chunk names the first one's length as its previous length, so only
        // the first header can be wrong.
        const long length = head[0] | (head[1] << 8);
        if (length > 0 && std::fseek(f, static_cast<long>(CHUNK_HEADER_LENGTH) + length, SEEK_SET) == 0 &&
            std::fread(next, 1, sizeof next, f) == sizeof next)
            chained = (next[2] | (next[3] << 8)) == length && knownChunkFlags(next[4]);
    }
    std::fclose(f);
    const bool volumeLabel = n == sizeof head && std::memcmp(head + CHUNK_HEADER_LENGTH, VOL1, sizeof VOL1) == 0;
    return volumeLabel || chained;
}

}  // namespace opl
