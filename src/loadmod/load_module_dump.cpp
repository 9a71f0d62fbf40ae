#include "loadmod/load_module_dump.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "codepage/table_translation.h"
#include "codepage/active_code_pages.h"
#include "common/hex_pairs.h"
#include "loadmod/rld_flags.h"
#include "output/report_lines.h"

namespace opl {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";
// The address starts at column 0, the hexadecimal digits fill columns 11 to 82, bars stand at 86
// and 119, and the 32 characters lie between them at 87 to 118.
constexpr std::size_t HEX_LINE = 120;

// An unknown type gives an empty string, so its heading line simply has no type word. entryReport
// replaces the first letter of "CSECT" for read-only sections, so that text cannot be changed on
// its own.
const char* typeName(std::uint8_t type) {
    switch (type) {
        case CESD_SD: case CESD_PC: case CESD_SD_QUAD: case CESD_PC_QUAD: return "CSECT";
        case CESD_ER: return "EXTRN";
        case CESD_LR: return "ENTRY";
        case CESD_CM: case CESD_CM_QUAD: return "COM";
        case CESD_PR: return "DXD";
        case CESD_WX: return "WXTRN";
        default: return "";
    }
}

// Common types are left out, so a common never gets the read-only prefix in entryReport.
bool isControlSection(std::uint8_t type) {
    return type == CESD_SD || type == CESD_PC || type == CESD_SD_QUAD || type == CESD_PC_QUAD;
}
bool isQuadword(std::uint8_t type) {
    return type == CESD_SD_QUAD || type == CESD_PC_QUAD || type == CESD_CM_QUAD;
}
bool hasLength(std::uint8_t type) { return isSectionType(type) || type == CESD_PR; }

// Byte i of a line starts at column 11 + 2i + i/4 + i/16.
struct HexColumns {
    std::uint8_t at[32];
    constexpr HexColumns() : at() {
        // Byte 4 lands on 11 + 8 + 1 = 20, one blank after byte 3. Byte 16 lands on 11 + 32 + 4 +
        // 1 = 48, two blanks after byte 15, and byte 31 on 81.
        for (int i = 0; i < 32; ++i) at[i] = static_cast<std::uint8_t>(11 + 2 * i + i / 4 + i / 16);
    }
};
constexpr HexColumns HEX_COLUMNS;

// Fills from the right and adds no terminator. Digits beyond the requested count are dropped from
// the left: 0x12345 with 4 digits gives 2345.
void putHex(char* at, std::uint32_t value, int digits) {
    for (int d = digits - 1; d >= 0; --d) {
        at[d] = HEX[value & 0x0F];
        value >>= 4;
    }
}

// One report line, made in place: no allocation and no formatting call per field. The
// longest line the report makes (the attributes) is well under its room; a longer one
// is cut rather than overrun.
class Line {
public:
    void clear() { n_ = 0; }
    void put(char c) {
        if (n_ < sizeof text_) text_[n_++] = c;
    }
    void put(const char* s, std::size_t k) {
        k = std::min(k, sizeof text_ - n_);
        std::memcpy(text_ + n_, s, k);
        n_ += k;
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    // Exactly `digits` digits of the value, as the fixed fields of an RLD line.
    void hex(std::uint32_t value, int digits) {
        if (n_ + static_cast<std::size_t>(digits) > sizeof text_) return;
        putHex(text_ + n_, value, digits);
        n_ += static_cast<std::size_t>(digits);
    }
    // At least `digits` digits, more when the value needs them (printf's "%.6lX").
    void hexAtLeast(std::uint64_t value, int digits) {
        int needed = 1;
        for (std::uint64_t v = value >> 4; v != 0; v >>= 4) ++needed;
        const int count = std::max(needed, digits);
        if (n_ + static_cast<std::size_t>(count) > sizeof text_) return;
        for (int d = count - 1; d >= 0; --d) {
            text_[n_ + static_cast<std::size_t>(d)] = HEX[value & 0x0F];
            value >>= 4;
        }
        n_ += static_cast<std::size_t>(count);
    }
    void decimal(std::uint64_t value) {
        char digits[20];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (k > 0) put(digits[--k]);
    }
    // EBCDIC bytes as ASCII through the table.
    void translated(const std::uint8_t (&table)[256], const std::uint8_t* bytes, std::size_t k) {
        k = std::min(k, sizeof text_ - n_);
        for (std::size_t i = 0; i < k; ++i) text_[n_ + i] = static_cast<char>(table[bytes[i]]);
        n_ += k;
    }
    std::size_t size() const { return n_; }
    ByteView view() const { return ByteView(reinterpret_cast<const std::uint8_t*>(text_), n_); }

private:
    char text_[256];
    std::size_t n_ = 0;
};

// Each byte as the character column shows it: its translation when that is printable
// (33 to 126), else a blank.
struct ShownCharacters {
    char of[256];
    PreparedTable prepared;  // the same, for whole lines
    explicit ShownCharacters(const std::uint8_t (&table)[256]) {
        for (int b = 0; b < 256; ++b) of[b] = table[b] >= 33 && table[b] <= 126 ? static_cast<char>(table[b]) : ' ';
        // The whole-line table is built from `of`, so `of` must be filled first; this keeps both
        // ways of translating in agreement.
        prepared = PreparedTable(reinterpret_cast<const std::uint8_t*>(of));
    }
};

constexpr std::size_t LINES_AT_ONCE = ReportLines::LINES_AT_ONCE;  // hexadecimal lines whose characters are translated at once
constexpr std::size_t RLD_ROOM = 64;    // the longest RLD line is 60 characters
constexpr std::size_t HEX_SLACK = 128;  // asked for beyond each group of hexadecimal lines: the stage is handed on where it was

// The line of `n` (at most 32) bytes at `p` into `line`, which starts as the empty line:
// address, the bytes in hexadecimal, the bytes as characters (`chars`: 32 of them as the
// column shows them, blanks after the bytes).
inline void putHexLine(char* line, const std::uint8_t* p, std::size_t n, std::uint32_t address, const char* chars) {
    putHexWord(line, address);
    if (n == 32) [[likely]] {
        putHexGroups16(line + HEX_COLUMNS.at[0], p);
        putHexGroups16(line + HEX_COLUMNS.at[16], p + 16);
    } else {
        for (std::size_t i = 0; i < n; ++i) std::memcpy(line + HEX_COLUMNS.at[i], HEX_PAIRS.digits[p[i]], 2);
    }
    std::memcpy(line + 87, chars, 32);
}

// The report's lines, made into the output's lines by ReportLines; what the report puts
// in them is made here.
class ReportWriter {
public:
    ReportWriter(const TranslationTables& tables, RecordSink& sink)
        : lines_(sink, HEX_LINE), table_(tables.ebcdicToAscii), shown_(tables.ebcdicToAscii) {}

    Status line(const char* text, std::size_t n) { return lines_.line(text, n); }
    Status line(const std::string& text) { return line(text.data(), text.size()); }
    Status line(const char* text) { return line(text, std::strlen(text)); }
    Status line(const Line& text) { return line(reinterpret_cast<const char*>(text.view().data()), text.size()); }
    Status empty() { return line("", 0); }
    const std::uint8_t (&table() const)[256] { return table_; }

    __attribute__((format(printf, 2, 3))) Status linef(const char* format, ...) {
        char buffer[256];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        return line(buffer, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
    }

    // EBCDIC bytes as ASCII through the active table.
    void translate(std::string& out, const std::uint8_t* bytes, std::size_t n) const {
        for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(table_[bytes[i]]));
    }

    // A heading line (none when null), then one 120-character line per 32 bytes.
    Status hexBlock(const char* heading, ByteView bytes, std::uint32_t startAddress) {
        if (heading != nullptr) {
            if (Status s = line(heading); s.failed()) return s;
        }
        return hexLines(bytes, startAddress);
    }

    // One RLD line per item, `make(out, item)` making each in a room of RLD_ROOM bytes
    // and giving its length.
    template <class Make>
    Status rldLines(const std::vector<RldItem>& items, const Make& make) {
        return lines_.lines(items.size(), RLD_ROOM, [&](char* at, std::size_t i) { return make(at, items[i]); });
    }

private:
    // Up to LINES_AT_ONCE lines at a time, their characters translated in one piece.
    // Each line starts as a copy of the whole empty line, a fixed-size copy.
    Status hexLines(ByteView bytes, std::uint32_t startAddress) {
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min(LINES_AT_ONCE * 32, bytes.size() - at);
            const std::size_t count = (n + 31) / 32;
            char chars[LINES_AT_ONCE * 32 + 32];
            shownCharacters(chars, bytes.data() + at, n);
            std::memset(chars + n, ' ', 32);
            const std::uint8_t* const p = bytes.data() + at;
            const auto address = static_cast<std::uint32_t>(startAddress + at);
            const auto make = [&](char* out, std::size_t i) {
                std::memcpy(out, emptyHexLine(), HEX_LINE);
                putHexLine(out, p + 32 * i, std::min<std::size_t>(32, n - 32 * i),
                           static_cast<std::uint32_t>(address + 32 * i), chars + 32 * i);
                return HEX_LINE;
            };
            if (Status s = lines_.lines(count, HEX_LINE, make, HEX_SLACK); s.failed()) return s;
            at += n;
        }
        return Status::success();
    }

    // `n` bytes as the character column shows them, blanks after them up to 32.
    void shownCharacters(char* out, const std::uint8_t* bytes, std::size_t n) const {
        if (n >= 32) {
            shown_.prepared.translate(reinterpret_cast<std::uint8_t*>(out), bytes, n);
            return;
        }
        for (std::size_t i = 0; i < n; ++i) out[i] = shown_.of[bytes[i]];
        std::memset(out + n, ' ', 32 - n);
    }

    static const char* emptyHexLine() {
        static const struct Empty {
            char text[HEX_LINE];
            Empty() {
                std::memset(text, ' ', sizeof text);
                text[86] = '|';
                text[119] = '|';
            }
        } empty;
        return empty.text;
    }

    ReportLines lines_;
    const std::uint8_t (&table_)[256];
    ShownCharacters shown_;
};

// A name as RLD items show it: "unnamed" for a blank or empty name, else its 8
// characters with trailing blanks removed.
struct TargetName {
    // Not null-terminated: a full name uses all 8 characters, so `length` must go along with the
    // text.
    char text[8];
    std::uint8_t length;
};
TargetName rldTargetName(const ReportWriter& w, const CesdEntry& e) {
    TargetName name{};
    // X'40' is the EBCDIC blank. Only the first byte decides, so a name that starts with a blank
    // or a lower value counts as unnamed whatever follows.
    if (e.raw[0] < 0x41) {
        std::memcpy(name.text, "unnamed", 7);
        name.length = 7;
        return name;
    }
    std::uint8_t n = 8;
    for (std::uint8_t i = 0; i < 8; ++i) name.text[i] = static_cast<char>(w.table()[e.raw[i]]);
    while (n > 0 && name.text[n - 1] == ' ') --n;
    name.length = n;
    return name;
}

// Marks an ESDID that no CESD entry has.
constexpr std::uint32_t NO_ENTRY = 0xFFFFFFFF;

// Where the entries of the sorted CESD are found: the first entry of each ESDID, and
// the labels of each section in CESD order.
struct CesdIndex {
    // By ESDID, up to the highest one in the CESD (at most 64 Ki entries): one look-up
    // per RLD item instead of a hash.
    std::vector<std::uint32_t> first;
    std::unordered_map<std::uint16_t, std::vector<std::size_t>> labels;

    std::vector<TargetName> targetNames;  // of each entry, as RLD items name it

    // Positions and target names run parallel to `cesd`; adding, removing or reordering its
    // entries afterwards makes the index wrong.
    CesdIndex(const ReportWriter& w, const std::vector<CesdEntry>& cesd) {
        std::uint16_t highest = 0;
        for (const CesdEntry& e : cesd) highest = std::max(highest, e.esdid);
        // The sum is made in size_t, so ESDID 0xFFFF gives 65536 slots instead of wrapping to
        // none. An empty CESD still gives one slot, marked NO_ENTRY.
        first.assign(std::size_t{highest} + 1, NO_ENTRY);
        targetNames.reserve(cesd.size());
        for (std::size_t i = 0; i < cesd.size(); ++i) {
            targetNames.push_back(rldTargetName(w, cesd[i]));
            // When several entries share an ESDID, the first in sorted order keeps the slot.
            if (first[cesd[i].esdid] == NO_ENTRY) first[cesd[i].esdid] = static_cast<std::uint32_t>(i);
            if (cesd[i].type() == CESD_LR) labels[cesd[i].ownerEsdid].push_back(i);
        }
    }
};

// The RLD line of `item` into `out`, which has room for RLD_ROOM bytes; returns its
// length. "    RRRR FF AAAAAA  " then the description.
std::size_t rldLine(char* out, const LoadModule& module, const CesdIndex& index, const CesdEntry& owner,
                    const RldItem& item) {
    static_assert(RLD_ROOM >= 20 + 3 + 2 + 20 + 1 + 14, "the longest: RI4(-ESDID 0001 undefined)  [unresolved]");
    const std::uint8_t flag = item.flag();
    const std::uint16_t rPointer = item.rPointer();
    // The R pointer, the flag and the address are the item's six bytes in hexadecimal.
    char* p = out;
    std::memcpy(p, "    ", 4);
    std::memcpy(p + 4, HEX_PAIRS.digits[item.raw[0]], 2);
    std::memcpy(p + 6, HEX_PAIRS.digits[item.raw[1]], 2);
    p[8] = ' ';
    std::memcpy(p + 9, HEX_PAIRS.digits[item.raw[2]], 2);
    p[11] = ' ';
    std::memcpy(p + 12, HEX_PAIRS.digits[item.raw[3]], 2);
    std::memcpy(p + 14, HEX_PAIRS.digits[item.raw[4]], 2);
    std::memcpy(p + 16, HEX_PAIRS.digits[item.raw[5]], 2);
    std::memcpy(p + 18, "  ", 2);
    p += 20;
    // Whatever else its flag says, an item of kind CXD without an R pointer is shown as one.
    if (rldKind(flag) == RLD_KIND_CXD && rPointer == 0) {
        std::memcpy(p, "CXD", 3);
        return 23;
    }
    const std::uint32_t length = rldConstantLength(flag);
    if (isRelativeImmediate(flag)) {
        std::memcpy(p, length == 4 ? "RI4" : "RI2", 3);
        p += 3;
    } else {
        *p++ = "AVQJ"[rldKind(flag) >> 4];
        // A fullword is the usual length and goes unsaid.
        if (length != 4) {
            *p++ = 'L';
            *p++ = static_cast<char>('0' + length);
        }
    }
    *p++ = '(';
    if (flag & RLD_NEGATIVE) *p++ = '-';
    const TargetName* target = nullptr;
    if (owner.esdid == rPointer) {
        target = &index.targetNames[static_cast<std::size_t>(&owner - module.cesd.data())];
    } else if (rPointer < index.first.size() && index.first[rPointer] != NO_ENTRY) {
        target = &index.targetNames[index.first[rPointer]];
    }
    if (target != nullptr) {
        std::memcpy(p, target->text, 8);  // all eight: only `length` of them count
        p += target->length;
    } else {
        // The R pointer names no entry of the CESD: say so instead of inventing a name.
        std::memcpy(p, "ESDID ", 6);
        std::memcpy(p + 6, HEX_PAIRS.digits[item.raw[0]], 2);
        std::memcpy(p + 8, HEX_PAIRS.digits[item.raw[1]], 2);
        std::memcpy(p + 10, " undefined", 10);
        p += 20;
    }
    *p++ = ')';
    if (flag & RLD_UNRESOLVED) {
        std::memcpy(p, "  [unresolved]", 14);
        p += 14;
    }
    return static_cast<std::size_t>(p - out);
}

Status entryReport(ReportWriter& w, Line& line, const LoadModule& module, const CesdIndex& index,
                   const CesdEntry& e) {
    const std::uint8_t type = e.type();
    const std::uint8_t flags = e.raw[12];
    if (Status s = w.empty(); s.failed()) return s;
    const char* name = typeName(type);
    line.clear();
    line.put("CESD ", 5);
    line.hex(e.esdid, 4);
    line.put("  ", 2);
    if (isControlSection(type) && (flags & 0x08) && name[0] != '\0') {
        line.put('R');  // a read-only section
        line.put(name + 1);
    } else {
        line.put(name);
    }
    line.put(' ');
    if (e.raw[0] <= 0x40) {
        line.put("(unnamed)", 9);
    } else {
        line.translated(w.table(), e.raw.data(), 8);
    }
    if ((type == CESD_ER || type == CESD_WX) && e.raw[13] == 6) line.put(" [never call]", 13);
    if (Status s = w.line(line); s.failed()) return s;
    if (isQuadword(type)) {
        if (Status s = w.line("Align:   16"); s.failed()) return s;
    }
    if (hasLength(type)) {
        line.clear();
        line.put("Address: ", 9);
        line.hexAtLeast(e.address, 6);
        if (Status s = w.line(line); s.failed()) return s;
        line.clear();
        line.put("Length:  ", 9);
        line.hexAtLeast(e.length, 6);
        line.put(" (", 2);
        line.decimal(e.length);
        line.put(')');
        if (Status s = w.line(line); s.failed()) return s;
    }
    if (isSectionType(type)) {
        const char* rmode = (flags & 0x20) ? "RMODE:   64" : (flags & 0x04) ? "RMODE:   ANY" : nullptr;
        if (rmode != nullptr) {
            if (Status s = w.line(rmode); s.failed()) return s;
        }
        static const char* const AMODES[] = {nullptr, "AMODE:   24", "AMODE:   31", "AMODE:   ANY"};
        const char* amode = (flags & 0x10) ? "AMODE:   64" : AMODES[flags & 0x03];
        if (amode != nullptr) {
            if (Status s = w.line(amode); s.failed()) return s;
        }
    } else if (type == CESD_PR) {
        line.clear();
        line.put("Align:   ", 9);
        line.decimal(flags + 1u);
        if (Status s = w.line(line); s.failed()) return s;
    }
    if (e.identifyLength > 0) {
        line.clear();
        line.put("IDENTIFY('", 10);
        line.translated(w.table(), e.identify.data(), std::min<std::size_t>(e.identifyLength, e.identify.size()));
        line.put("')", 2);
        if (Status s = w.line(line); s.failed()) return s;
    }
    if (e.translatorCount > 0) {
        const std::size_t n = std::min<std::size_t>(15u * e.translatorCount, e.translator.size());
        if (Status s = w.hexBlock("Translator IDR Data:", ByteView(e.translator.data(), n), 0); s.failed())
            return s;
    }
    if (!isSectionType(type)) return Status::success();

    const auto labels = index.labels.find(e.esdid);
    for (std::size_t k = 0; labels != index.labels.end() && k < labels->second.size(); ++k) {
        const CesdEntry& label = module.cesd[labels->second[k]];
        line.clear();
        line.put("    ", 4);
        line.hex(label.esdid, 4);
        line.put(" ENTRY ", 7);
        line.translated(w.table(), label.raw.data(), 8);
        line.put("  ", 2);
        line.hexAtLeast(label.address, 6);
        if (Status s = w.line(line); s.failed()) return s;
    }
    if (e.length != 0) {
        // Only the text that the module holds is shown; a section that reaches beyond it
        // says where the text ends.
        const std::size_t size = module.text.size();
        const std::size_t start = std::min<std::size_t>(e.address, size);
        const std::size_t shown = std::min<std::size_t>(e.length, size - start);
        if (Status s = w.hexBlock("Data:", ByteView(module.text.data() + start, shown), e.address);
            s.failed())
            return s;
        if (shown < e.length) {
            line.clear();
            line.put("Module text ends at ", 20);
            line.hexAtLeast(size, 6);
            line.put(" (", 2);
            line.decimal(e.length - shown);
            line.put(" bytes of the section beyond it)");
            if (Status s = w.line(line); s.failed()) return s;
        }
    }
    if (!e.rld.empty()) {
        if (Status s = w.line("RLD items:"); s.failed()) return s;
        const auto make = [&](char* out, const RldItem& item) { return rldLine(out, module, index, e, item); };
        if (Status s = w.rldLines(e.rld, make); s.failed()) return s;
    }
    return Status::success();
}

}  // namespace

Status writeHexBlock(const TranslationTables& tables, RecordSink& sink, const char* heading, ByteView bytes,
                     std::uint32_t startAddress) {
    ReportWriter w(tables, sink);
    return w.hexBlock(heading, bytes, startAddress);
}

Status dumpLoadModule(const TranslationTables& tables, const LoadModule& module, const std::string& memberName,
                      RecordSink& sink) {
    ReportWriter w(tables, sink);
    const LoadModuleAttributes& a = module.attributes;
    if (Status s = w.line("Dump of " + module.dataSetName + "(" + memberName + ")"); s.failed()) return s;
    if (Status s = w.empty(); s.failed()) return s;
    const MemberEntry& entry = module.directoryEntry;
    const std::size_t entryLength = std::min<std::size_t>(12 + entry.userDataLength(), entry.bytes.size());
    if (Status s = w.hexBlock("Directory Entry:", ByteView(entry.bytes.data(), entryLength), 0); s.failed())
        return s;
    if (Status s = w.linef("Module size: %.6lX (%lu)", static_cast<unsigned long>(a.moduleSize),
                           static_cast<unsigned long>(a.moduleSize));
        s.failed())
        return s;
    if (Status s = w.linef("Entry point: %.6lX", static_cast<unsigned long>(a.entryPoint)); s.failed()) return s;

    std::string attributes = "Attributes:  RMODE(";
    attributes += a.rmodeAny ? "ANY)" : "24)";
    static const char* const AMODES[] = {"", ",AMODE(64)", ",AMODE(31)", ",AMODE(ANY)"};
    attributes += AMODES[a.amode & 0x03];
    if (a.refreshable) {
        attributes += ",REUS(REFR)";
    } else if (a.reentrant) {
        attributes += ",REUS(RENT)";
    } else if (a.reusable) {
        attributes += ",REUS(SERIAL)";
    }
    if (a.test) attributes += ",TEST";
    if (a.onlyLoadable) attributes += ",OL";
    if (a.overlay) attributes += ",OVLY";
    if (a.scatter) attributes += ",SCTR";
    if (a.notExecutable) attributes += ",NX";
    if (a.pageAlign) attributes += ",ALIGN4K";
    char number[32];
    if (a.acPresent) {
        std::snprintf(number, sizeof number, ",AC(%u)", static_cast<unsigned>(a.authorizationCode));
        attributes += number;
    }
    if (a.ssiPresent) {
        std::snprintf(number, sizeof number, ",SSI(%.2X%.2X%.2X%.2X)", a.ssi[0], a.ssi[1], a.ssi[2], a.ssi[3]);
        attributes += number;
    }
    if (Status s = w.line(attributes); s.failed()) return s;

    for (const MemberEntry& alias : module.aliases) {
        std::string text = "Alias ";
        w.translate(text, alias.name(), 8);
        const std::uint32_t entryPoint = (std::uint32_t{alias.bytes[27]} << 16) | (std::uint32_t{alias.bytes[28]} << 8) |
                                         alias.bytes[29];
        std::snprintf(number, sizeof number, " entry point: %.6X", entryPoint);
        text += number;
        if (Status s = w.line(text); s.failed()) return s;
    }
    if (module.linkEditIdr[0] != 0x00) {
        const std::size_t n = std::min<std::size_t>(module.linkEditIdrLength, module.linkEditIdr.size());
        if (Status s = w.hexBlock("Link Edit IDR Data:", ByteView(module.linkEditIdr.data(), n), 0); s.failed())
            return s;
    }
    if (a.scatter) {
        if (Status s = w.empty(); s.failed()) return s;
        if (Status s = w.hexBlock("Translate table:", ByteView(module.translateTable.data(), module.translateTable.size()), 0);
            s.failed())
            return s;
        if (Status s = w.hexBlock("Scatter table:", ByteView(module.scatterTable.data(), module.scatterTable.size()), 0);
            s.failed())
            return s;
    }
    if (!module.symData.empty()) {
        if (Status s = w.empty(); s.failed()) return s;
        if (Status s = w.line("TEST data:"); s.failed()) return s;
        const ByteView sym(module.symData.data(), module.symData.size());
        for (std::size_t at = 0; at < sym.size(); at += 80) {
            const ByteView card = *sym.sub(at, std::min<std::size_t>(80, sym.size() - at));
            if (Status s = w.hexBlock(nullptr, card, static_cast<std::uint32_t>(at)); s.failed()) return s;
        }
    }
    const CesdIndex index(w, module.cesd);
    Line line;
    for (const CesdEntry& e : module.cesd) {
        if (e.type() == CESD_LR) continue;
        if (Status s = entryReport(w, line, module, index, e); s.failed()) return s;
    }
    return Status::success();
}

}  // namespace opl
