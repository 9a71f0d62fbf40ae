#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace opl {

// What the input is, told from its first bytes rather than from its name.
enum class InputKind {
    TRANSMITTED,  // starts with the INMR01 segment
    TAPE_IMAGE,   // an AWS or HET image: a first chunk header whose previous length is 0
    OTHER,        // neither: opened as a transmitted file, for its message and hints
};

InputKind inputKindOf(const std::uint8_t* head, std::size_t length);
// Reads the head of a regular file; anything that cannot be read so (a pipe, a device, a
// missing file) is OTHER, left to the transmitted-file reader to report.
InputKind inputKindOfFile(const std::string& path);
// A regular file whose first chunk header is wrong while the image goes on as a tape's:
// a VOL1 label in the first block, or a second chunk header that follows the first.
bool looksLikeDamagedTapeImage(const std::string& path);

}  // namespace opl
