// Table translation: the scalar and the vector path (when this processor has it) and
// the prepared table against a plain loop, for every length up to 70 and beyond, every
// byte value in every position, in place and into another buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codepage/table_translation.h"
#include "common/engine_context.h"

namespace opl {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Tables with nothing in common between neighbouring entries or rows.
std::vector<Bytes> tables() {
    Bytes scrambled(256), reversed(256);
    for (int i = 0; i < 256; ++i) {
        scrambled[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 167 + 13) ^ (i >> 3));
        reversed[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    }
    const std::uint8_t* active = defaultTranslationTables().ebcdicToAscii;
    return {Bytes(active, active + 256), scrambled, reversed};
}

// Input of `length` bytes where every byte value comes at every position as `shift` runs.
Bytes input(std::size_t length, int shift) {
    Bytes in(length);
    for (std::size_t i = 0; i < length; ++i) in[i] = static_cast<std::uint8_t>(i * 97 + static_cast<std::size_t>(shift));
    return in;
}

Bytes expected(const Bytes& in, const Bytes& table) {
    Bytes out;
    for (std::uint8_t b : in) out.push_back(table[b]);
    return out;
}

enum class Way { scalar, vector, prepared, unprepared };

// Translates `in` one way, into a buffer with guard bytes around it, or in place.
Bytes translate(Way way, const Bytes& in, const Bytes& table, bool inPlace) {
    constexpr std::size_t GUARD = 40;
    Bytes buffer(in.size() + 2 * GUARD, 0xEE);
    std::uint8_t* out = buffer.data() + GUARD;
    const std::uint8_t* from = in.data();
    if (inPlace) {
        std::copy(in.begin(), in.end(), out);
        from = out;
    }
    alignas(32) std::uint8_t differences[256];
    switch (way) {
        case Way::scalar: translation_paths::scalar(out, from, in.size(), table.data()); break;
        case Way::vector:
            translation_paths::prepareDifferences(differences, table.data());
            translation_paths::vector(out, from, in.size(), differences);
            break;
        case Way::prepared: PreparedTable(table.data()).translate(out, from, in.size()); break;
        case Way::unprepared: translateBytes(out, from, in.size(), table.data()); break;
    }
    for (std::size_t i = 0; i < GUARD; ++i) {
        EXPECT_EQ(buffer[i], 0xEE) << "written before the output";
        EXPECT_EQ(buffer[GUARD + in.size() + i], 0xEE) << "written after the output";
    }
    return Bytes(out, out + in.size());
}

TEST(TableTranslation, EveryWayGivesTheTablesValues) {
    std::vector<Way> ways = {Way::scalar, Way::prepared, Way::unprepared};
    if (translation_paths::hasVector()) ways.push_back(Way::vector);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
    for (std::size_t n : {95u, 96u, 97u, 255u, 256u, 257u, 1000u, 4099u}) lengths.push_back(n);
    for (const Bytes& table : tables()) {
        for (std::size_t length : lengths) {
            // Enough shifts that each byte value reaches each of the first 256 positions.
            const int shifts = length < 64 ? 256 : 3;
            for (int shift = 0; shift < shifts; shift += length < 64 ? 1 : 100) {
                const Bytes in = input(length, shift);
                const Bytes want = expected(in, table);
                for (Way way : ways) {
                    for (bool inPlace : {false, true}) {
                        ASSERT_EQ(translate(way, in, table, inPlace), want)
                            << "way " << static_cast<int>(way) << " length " << length << " shift " << shift
                            << (inPlace ? " in place" : "");
                    }
                }
            }
        }
    }
}

TEST(TableTranslation, DefaultPreparedTableIsTheIdentity) {
    const PreparedTable identity;
    Bytes in = input(300, 5);
    Bytes out(in.size());
    identity.translate(out.data(), in.data(), in.size());
    EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace opl
