#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_view.h"
#include "common/result.h"

namespace opl {

// How a HET chunk's block is stored: the low two bits of the chunk's flags.
inline constexpr std::uint8_t TAPE_STORED = 0;
inline constexpr std::uint8_t TAPE_ZLIB = 1;
inline constexpr std::uint8_t TAPE_BZIP2 = 2;

// Inflates one compressed tape block into `out` (replacing its contents). The block must
// be one whole stream with nothing after it and at most `limit` bytes once inflated; more
// is damage, never memory. A failure says what went wrong (the caller adds the offset).
[[nodiscard]] Status inflateTapeBlock(std::uint8_t method, ByteView compressed, std::size_t limit,
                                      std::vector<std::uint8_t>& out);

}  // namespace opl
