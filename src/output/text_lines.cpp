#include "output/text_lines.h"

#include <bit>
#include <cstring>

#include "codepage/table_lookup_vbmi.h"
#include "codepage/table_translation.h"
#include "codepage/active_code_pages.h"
#include "output/output_writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace opl {

namespace {

constexpr std::uint8_t EBCDIC_BLANK = 0x40;
constexpr std::uint8_t EBCDIC_TAB = 0x05;

constexpr std::uint64_t lowBits(std::uint32_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// Bit stop - 2 of every tab stop in 64 bytes (a width that divides 64): a bit every
// `width` bits, moved up.
constexpr std::uint64_t bitsBeforeStops(std::uint32_t width) { return ~std::uint64_t{0} / lowBits(width) << (width - 2); }

// Bit i set where line[i] is `blank`, for the first `count` (at most 64) bytes.
inline std::uint64_t blankBits(const std::uint8_t* line, std::uint32_t count, std::uint8_t blank) {
    std::uint64_t bits = 0;
    std::uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i blanks = _mm_set1_epi8(static_cast<char>(blank));
    const auto sixteen = [&](std::uint32_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at));
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blanks)))} << at;
    };
    if (count == 64) return sixteen(0) | sixteen(16) | sixteen(32) | sixteen(48);
    for (; i + 16 <= count; i += 16) bits |= sixteen(i);
#endif
    for (; i < count; ++i) bits |= std::uint64_t{line[i] == blank} << i;
    return bits;
}

// Where the blanks of a line are, as bits of 64 bytes at a time: looked for in the line
// when asked (Scanned), or found beforehand, while the line was made (Known).
struct ScannedBlanks {
    const std::uint8_t* line;
    std::uint8_t blank;
    std::uint64_t operator()(std::uint32_t base, std::uint32_t count) const {
        return blankBits(line + base, count, blank);
    }
};
struct KnownBlanks {
    const std::uint64_t* words;  // bit i of word k: byte 64k + i
    std::uint64_t operator()(std::uint32_t base, std::uint32_t count) const { return words[base / 64] & lowBits(count); }
};

// A tab can only stand for the blanks at the end of one stretch between two tab stops
// (the last stretch ends at the end of the line): at least two of them, and all of the
// stretch's trailing blanks. The blanks are looked for in `line` (the line itself, or
// the record it was translated from, with the byte that becomes the blank), and given
// by `blanks` for the bits of 64 bytes at a time; `emit` is given the line again with
// those runs as tabs: copy(from, count) for the bytes kept, tab() for each tab.
//
// For the widths the options allow (4 and 8, WIDTH), the blanks of 64 bytes at a time
// are taken as bits: the stops whose two bytes before them are blanks come out in a
// few instructions, and a stretch without such a stop costs nothing. Other widths
// (WIDTH 0, `tabWidth`) look at the stretches one by one.
template <std::uint32_t WIDTH, class Emit, class Blanks>
void emitWithTabs(const std::uint8_t* line, std::uint32_t length, std::uint32_t tabWidth, std::uint8_t blank,
                  Emit& emit, const Blanks& blanksOf) {
    static_assert(WIDTH == 0 || (WIDTH >= 2 && 64 % WIDTH == 0));
    if constexpr (WIDTH != 0) tabWidth = WIDTH;
    if (tabWidth == 0) {
        emit.copy(0, length);
        return;
    }
    std::uint32_t pending = 0;  // first byte not yet given to `emit`
    const auto tabFor = [&](std::uint32_t run, std::uint32_t stop) {
        emit.copy(pending, run - pending);
        emit.tab();
        pending = stop;
    };
    std::uint32_t start = 0;
    if constexpr (WIDTH != 0) {
        constexpr std::uint64_t STOPS = bitsBeforeStops(WIDTH);
        const std::uint32_t whole = length - length % WIDTH;  // the stretches that end at a stop
        for (std::uint32_t base = 0; base < whole; base += 64) {
            const std::uint32_t count = whole - base < 64 ? whole - base : 64;
            const std::uint64_t blanks = blanksOf(base, count);
            for (std::uint64_t found = blanks & (blanks >> 1) & STOPS; found != 0; found &= found - 1) {
                const auto beforeStop = static_cast<std::uint32_t>(std::countr_zero(found));
                const std::uint32_t first = beforeStop + 2 - WIDTH;
                const std::uint64_t kept = ~blanks & lowBits(beforeStop) & ~lowBits(first);
                const std::uint32_t run = kept == 0 ? first : 64 - static_cast<std::uint32_t>(std::countl_zero(kept));
                tabFor(base + run, base + beforeStop + 2);
            }
        }
        start = whole;
    }
    // Stretches looked at one by one, from their ends.
    for (; start < length; start += tabWidth) {
        const std::uint32_t stop = length - start > tabWidth ? start + tabWidth : length;
        if (stop - start < 2 || line[stop - 1] != blank || line[stop - 2] != blank) continue;
        std::uint32_t run = stop - 2;
        while (run > start && line[run - 1] == blank) --run;
        tabFor(run, stop);
    }
    emit.copy(pending, length - pending);
}

// Whether any tab stop of the line (WIDTH 4 or 8) has blanks in the two bytes before
// it: most lines have none, and are then passed over with this alone.
template <std::uint32_t WIDTH, class Blanks>
inline bool anyTabStop(const std::uint8_t* line, std::uint32_t length, std::uint8_t blank, const Blanks& blanksOf) {
    constexpr std::uint64_t STOPS = bitsBeforeStops(WIDTH);
    const std::uint32_t whole = length - length % WIDTH;
    std::uint64_t found = 0;
    for (std::uint32_t base = 0; base < whole; base += 64) {
        const std::uint32_t count = whole - base < 64 ? whole - base : 64;
        const std::uint64_t blanks = blanksOf(base, count);
        found |= blanks & (blanks >> 1) & STOPS;
    }
    // The stretch that ends with the line rather than at a stop.
    return found != 0 || (length - whole >= 2 && line[length - 1] == blank && line[length - 2] == blank);
}

template <class Blanks>
inline bool mayHaveTabs(const std::uint8_t* line, std::uint32_t length, std::uint32_t tabWidth, std::uint8_t blank,
                        const Blanks& blanksOf) {
    if (tabWidth == 8) return anyTabStop<8>(line, length, blank, blanksOf);
    if (tabWidth == 4) return anyTabStop<4>(line, length, blank, blanksOf);
    return true;
}

template <class Emit, class Blanks>
void emitWithTabs(const std::uint8_t* line, std::uint32_t length, std::uint32_t tabWidth, std::uint8_t blank,
                  Emit& emit, const Blanks& blanksOf) {
    if (tabWidth == 8) {
        emitWithTabs<8>(line, length, tabWidth, blank, emit, blanksOf);
    } else if (tabWidth == 4) {
        emitWithTabs<4>(line, length, tabWidth, blank, emit, blanksOf);
    } else {
        emitWithTabs<0>(line, length, tabWidth, blank, emit, blanksOf);
    }
}

// Moves the kept bytes down in the line itself; they never move up, so nothing that is
// still to be read is overwritten.
struct InPlace {
    std::uint8_t* line;
    std::uint8_t tabByte;
    std::uint32_t out = 0;
    void copy(std::uint32_t from, std::uint32_t count) {
        if (from != out) std::memmove(line + out, line + from, count);
        out += count;
    }
    void tab() { line[out++] = tabByte; }
};

// UTF-8: the tabs are set on the EBCDIC record, where one byte is one character (the
// stops count characters), and each byte then becomes its character's encoding.
struct Utf8Out {
    const std::uint8_t* record;
    const std::array<std::array<std::uint8_t, 4>, 256>& utf8;
    std::uint8_t* out;
    void copy(std::uint32_t from, std::uint32_t count) {
        for (std::uint32_t i = from; i < from + count; ++i) put(record[i]);
    }
    void tab() { put(EBCDIC_TAB); }
    void put(std::uint8_t b) {
        const auto& code = utf8[b];
        std::memcpy(out, code.data() + 1, 3);  // the room has three bytes for every one
        out += code[0];
    }
};

// Stripping judges the bytes as the single-byte table translates them.
std::uint32_t strippedThroughTable(const std::uint8_t* data, std::uint32_t n, const std::uint8_t* table) {
    while (n > 0 && table[data[n - 1]] <= 0x20) --n;
    return n;
}

// The tabs of a line that is not longer than the output record length.
template <class Blanks>
std::uint32_t withTabs(std::uint8_t* line, std::uint32_t n, std::uint32_t tabWidth, const std::uint8_t* judged,
                       std::uint8_t blank, const Blanks& blanksOf) {
    if (tabWidth == 0 || n <= tabWidth || !mayHaveTabs(judged, n, tabWidth, blank, blanksOf)) return n;
    InPlace emit{line, '\t'};
    emitWithTabs(judged, n, tabWidth, blank, emit, blanksOf);
    return emit.out;
}

}  // namespace

namespace text_line_paths {

std::uint32_t portable(std::uint8_t* line, const std::uint8_t* record, std::uint32_t n, AsciiLine how) {
    how.table->translate(line, record, n);
    // The last byte decides whether there is anything to strip, through the table:
    // then nothing waits for the translation unless there is.
    if (how.strip && n != 0 && how.table->table()[record[n - 1]] <= 0x20) n = lengthWithoutTrailingControls(line, n);
    if (n > how.maximum) return n;
    // Blanks are looked for in the record where one byte alone becomes the blank.
    if (how.blankSource >= 0) {
        const auto blank = static_cast<std::uint8_t>(how.blankSource);
        return withTabs(line, n, how.tabWidth, record, blank, ScannedBlanks{record, blank});
    }
    return withTabs(line, n, how.tabWidth, line, ' ', ScannedBlanks{line, ' '});
}

#ifdef OPL_HAS_VBMI_PATH

namespace {
// Out of line, so that the pass below keeps the registers and the frame it needs itself.
[[gnu::noinline]] std::uint32_t portableOutOfLine(std::uint8_t* line, const std::uint8_t* record, std::uint32_t n,
                                                  AsciiLine how) {
    return portable(line, record, n, how);
}
}  // namespace

// One pass over the record, 64 bytes at a time (the rest under a mask): the
// translation, the bytes above X'20' (for the strip) and the blanks (for the tabs) as
// bits. As on the portable way, the blanks are judged in the record where one byte
// alone becomes the blank, and the last byte through the table says whether there is
// anything to strip: then nothing waits for the translation unless it must. Longer
// lines than the bits are kept for go the portable way.
OPL_TARGET_VBMI std::uint32_t avx512(std::uint8_t* line, const std::uint8_t* record, std::uint32_t n,
                                     AsciiLine how) {
    constexpr std::uint32_t WORDS = 16;
    constexpr std::uint32_t NONE = ~std::uint32_t{0};
    if (n > 64 * WORDS) return portableOutOfLine(line, record, n, how);
    const std::uint8_t* const bytes = how.table->table();
    const vbmi_lookup::Quarters table = vbmi_lookup::quarters(bytes);
    const bool inRecord = how.blankSource >= 0;
    const auto blank = static_cast<std::uint8_t>(inRecord ? how.blankSource : ' ');
    const std::uint32_t tabWidth = how.tabWidth;
    // Widths 4 and 8: the first blank pair before a stop is found in the pass; a line
    // with none before the last stop is passed over at once.
    const std::uint64_t stops = tabWidth == 8 ? bitsBeforeStops(8) : tabWidth == 4 ? bitsBeforeStops(4) : 0;
    std::uint32_t firstPair = NONE;
    const __m512i controls = _mm512_set1_epi8(0x20);
    const __m512i blanks = _mm512_set1_epi8(static_cast<char>(blank));
    std::uint64_t words[WORDS];
    std::uint64_t above[WORDS];  // the bytes above X'20'
    std::uint32_t w = 0;
    for (std::uint32_t base = 0; base < n; base += 64, ++w) {
        const __mmask64 mask = vbmi_lookup::firstBytes(n - base);
        __m512i from, text;
        if (n - base >= 64) {
            from = _mm512_loadu_si512(record + base);
            text = vbmi_lookup::lookup64(table, from);
            _mm512_storeu_si512(line + base, text);
        } else {
            from = _mm512_maskz_loadu_epi8(mask, record + base);
            text = vbmi_lookup::lookup64(table, from);
            _mm512_mask_storeu_epi8(line + base, mask, text);
        }
        above[w] = _mm512_mask_cmpgt_epu8_mask(mask, text, controls);
        const std::uint64_t found = _mm512_mask_cmpeq_epi8_mask(mask, inRecord ? from : text, blanks);
        words[w] = found;
        const std::uint64_t pairs = found & (found >> 1) & stops;
        if (pairs != 0 && firstPair == NONE) firstPair = base + static_cast<std::uint32_t>(std::countr_zero(pairs));
    }
    if (how.strip && n != 0 && bytes[record[n - 1]] <= 0x20) {
        while (w > 0 && above[w - 1] == 0) --w;
        n = w == 0 ? 0 : 64 * w - static_cast<std::uint32_t>(std::countl_zero(above[w - 1]));
    }
    if (n > how.maximum || tabWidth == 0 || n <= tabWidth) return n;
    const std::uint8_t* judged = inRecord ? record : line;
    if (stops != 0) {
        // As anyTabStop: a pair that ends before the last stop, or one that ends the line.
        const std::uint32_t whole = n - n % tabWidth;
        const bool beforeStop = firstPair != NONE && firstPair + 2 <= whole;
        if (!beforeStop && !(n - whole >= 2 && judged[n - 1] == blank && judged[n - 2] == blank)) return n;
    }
    InPlace emit{line, '\t'};
    emitWithTabs(judged, n, tabWidth, blank, emit, KnownBlanks{words});
    return emit.out;
}

bool hasAvx512() { return translation_paths::hasVbmi(); }

#else

std::uint32_t avx512(std::uint8_t*, const std::uint8_t*, std::uint32_t, AsciiLine) { return 0; }
bool hasAvx512() { return false; }

#endif

}  // namespace text_line_paths

std::uint32_t compressTabs(std::uint8_t* line, std::uint32_t length, std::uint32_t tabWidth, std::uint8_t blank,
                           std::uint8_t tab) {
    InPlace emit{line, tab};
    emitWithTabs(line, length, tabWidth, blank, emit, ScannedBlanks{line, blank});
    return emit.out;
}

std::uint32_t lengthWithoutTrailingControls(const std::uint8_t* line, std::uint32_t length) {
    std::uint32_t n = length;
#if defined(__SSE2__)
    const __m128i controls = _mm_set1_epi8(0x20);
    while (n >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + n - 16));
        // Bytes at or below X'20' are those that the unsigned maximum with X'20' leaves at X'20'.
        const auto control = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, controls), controls)));
        if (control != 0xFFFF) return n - static_cast<std::uint32_t>(std::countl_zero(~control << 16));
        n -= 16;
    }
#endif
    while (n > 0 && line[n - 1] <= 0x20) --n;
    return n;
}

Status writeTextLine(OutputWriter& writer, ByteView record) {
    const OutputSettings& settings = writer.settings();
    const LineFormat& format = writer.lineFormat();
    const ByteView lineEnd = writer.lineEnd();
    const auto endLength = static_cast<std::uint32_t>(lineEnd.size());
    const std::uint8_t options = settings.options;
    const bool strip = (options & OPT_STRIP) != 0;
    const bool truncate = (options & OPT_TRUNCATE) != 0;
    const bool ascii = (options & OPT_ASCII) != 0;
    const std::uint32_t maximum = settings.recordLength;
    const std::uint8_t* data = record.data();
    auto n = static_cast<std::uint32_t>(record.size());
    // The cut comes before stripping when both are asked for; the length is checked
    // after stripping.
    if (n > maximum && (truncate || !strip)) {
        if (!truncate) return writer.recordTooLong();
        n = maximum;
    }
    const std::uint32_t tabWidth = settings.tabWidth;

    if (ascii && format.utf8) {
        if (strip) n = strippedThroughTable(data, n, format.table.table());
        if (n > maximum) return writer.recordTooLong();
        std::uint8_t* line = nullptr;
        if (Status s = writer.lineRoom(3 * n + endLength, line); s.failed()) return s;
        Utf8Out emit{data, settings.codePages->ebcdicUtf8, line};
        if (tabWidth != 0 && n > tabWidth) {
            emitWithTabs(data, n, tabWidth, EBCDIC_BLANK, emit, ScannedBlanks{data, EBCDIC_BLANK});
        } else {
            emit.copy(0, n);
        }
        std::memcpy(emit.out, lineEnd.data(), endLength);
        return writer.lineDone(static_cast<std::uint32_t>(emit.out - line) + endLength);
    }

    std::uint8_t* line = nullptr;
    if (Status s = writer.lineRoom(n + endLength, line); s.failed()) return s;
    if (ascii) {
        // With OPT_TRUNCATE the record was cut above: a line still too long fails.
        const text_line_paths::AsciiLine how{&format.table, maximum, static_cast<std::int16_t>(format.blankSource),
                                             settings.tabWidth, strip};
        n = format.table.way() == translation_paths::Way::vbmi ? text_line_paths::avx512(line, data, n, how)
                                                                : text_line_paths::portable(line, data, n, how);
        if (n > maximum) return writer.recordTooLong();
    } else {
        if (strip) n = strippedThroughTable(data, n, format.table.table());
        if (n != 0) std::memcpy(line, data, n);
        if (n > maximum) {
            if (!truncate) return writer.recordTooLong();
            n = maximum;
        }
        n = withTabs(line, n, tabWidth, line, ' ', ScannedBlanks{line, ' '});
    }
    std::memcpy(line + n, lineEnd.data(), endLength);
    return writer.lineDone(n + endLength);
}

}  // namespace opl
