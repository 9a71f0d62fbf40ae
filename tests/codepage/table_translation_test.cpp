// Table translation: the scalar path, the AVX2 and the AVX-512 VBMI path (each when this
// processor has it) and the prepared table against a plain loop, for every length up to 70 and beyond, every
// byte value in every position, in place and into another buffer.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codepage/table_translation.h"
#include "codepage/translation_tables.h"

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

enum class Way { scalar, vector, vbmi, prepared, unprepared };

const char* nameOf(Way way) {
    switch (way) {
        case Way::scalar: return "scalar";
        case Way::vector: return "avx2";
        case Way::vbmi: return "vbmi";
        case Way::prepared: return "prepared";
        case Way::unprepared: return "unprepared";
    }
    return "?";
}

void run(Way way, std::uint8_t* out, const std::uint8_t* in, std::size_t length, const Bytes& table) {
    alignas(32) std::uint8_t differences[256];
    switch (way) {
        case Way::scalar: translation_paths::scalar(out, in, length, table.data()); break;
        case Way::vector:
            translation_paths::prepareDifferences(differences, table.data());
            translation_paths::vector(out, in, length, differences);
            break;
        case Way::vbmi: translation_paths::vbmi(out, in, length, table.data()); break;
        case Way::prepared: PreparedTable(table.data()).translate(out, in, length); break;
        case Way::unprepared: translateBytes(out, in, length, table.data()); break;
    }
}

// The ways this processor runs.
std::vector<Way> ways() {
    std::vector<Way> all = {Way::scalar, Way::prepared, Way::unprepared};
    if (translation_paths::hasVector()) all.push_back(Way::vector);
    if (translation_paths::hasVbmi()) all.push_back(Way::vbmi);
    return all;
}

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
    run(way, out, from, in.size(), table);
    for (std::size_t i = 0; i < GUARD; ++i) {
        EXPECT_EQ(buffer[i], 0xEE) << "written before the output";
        EXPECT_EQ(buffer[GUARD + in.size() + i], 0xEE) << "written after the output";
    }
    return Bytes(out, out + in.size());
}

TEST(TableTranslation, EveryWayGivesTheTablesValues) {
    // The paths this processor lacks are left out: the ways that ran are named in the
    // report, and in every failure.
    std::string ran;
    for (Way way : ways()) ran += std::string(ran.empty() ? "" : " ") + nameOf(way);
    RecordProperty("ways", ran);
    SCOPED_TRACE("ways: " + ran);
    std::printf("ways: %s\n", ran.c_str());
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
                for (Way way : ways()) {
                    for (bool inPlace : {false, true}) {
                        ASSERT_EQ(translate(way, in, table, inPlace), want)
                            << "way " << nameOf(way) << " length " << length << " shift " << shift
                            << (inPlace ? " in place" : "");
                    }
                }
            }
        }
    }
}

// The bytes placed against pages that can be neither read nor written, before them and
// after them, translated into another buffer and in place: a path that touches a byte
// outside those given stops the test with a fault.
TEST(TableTranslation, NothingOutsideTheBytesIsTouched) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* base = static_cast<std::uint8_t*>(mapped);
    ASSERT_EQ(mprotect(base, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base + 2 * page, page, PROT_NONE), 0);
    std::uint8_t* const usable = base + page;
    const Bytes table = tables()[1];
    for (std::size_t length = 0; length <= 300; ++length) {
        const Bytes in = input(length, 7);
        const Bytes want = expected(in, table);
        for (std::uint8_t* at : {usable, usable + page - length}) {
            for (Way way : ways()) {
                for (bool inPlace : {false, true}) {
                    std::copy(in.begin(), in.end(), at);
                    Bytes other(length);
                    std::uint8_t* out = inPlace ? at : other.data();
                    run(way, out, at, length, table);
                    ASSERT_EQ(Bytes(out, out + length), want)
                        << "way " << nameOf(way) << " length " << length
                        << (at == usable ? " at the page's start" : " at the page's end") << (inPlace ? " in place" : "");
                }
            }
        }
    }
    munmap(mapped, 3 * page);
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
