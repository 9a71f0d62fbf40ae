/*
 * Turns an XmitSpec into the bytes of a transmitted file in two steps. logicalRecords() lays out
 * the control and data records, and segmentRecords() cuts them into flagged segments and fills the
 * last card. Text goes through ebcdic() and numbers through be() on the way. Nothing checks that a
 * description is consistent, so a test can describe a wrong file or alter the records between the
 * two steps.
 */
#include "xmit_builder.h"

#include <cstdio>

#include "codepage/translation_tables.h"

namespace opl::fixture {

Bytes ebcdic(std::string_view text) {
    const TranslationTables& t = defaultTranslationTables();
    Bytes out;
    // The cast keeps characters above 127 from becoming negative indexes where char is signed.
    for (char c : text) out.push_back(t.asciiToEbcdic[static_cast<std::uint8_t>(c)]);
    return out;
}

Bytes ebcdicPadded(std::string_view text, std::size_t width) {
    // Cutting comes before padding: "AB" at width 4 gives C1 C2 40 40, and a longer text keeps its
    // first bytes.
    Bytes out = ebcdic(text.substr(0, width));
    out.resize(width, 0x40);
    return out;
}

Bytes be(std::uint32_t value, int width) {
    Bytes out;
    // The highest byte goes first: be(3200, 2) gives 0C 80. Bytes that do not fit the width are
    // dropped from the top.
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TextUnit textUnit(std::uint16_t key, std::string_view ascii) { return {key, {ebcdic(ascii)}}; }
TextUnit numberUnit(std::uint16_t key, std::uint32_t value, int width) { return {key, {be(value, width)}}; }
TextUnit rawUnit(std::uint16_t key, std::vector<Bytes> values) { return {key, std::move(values)}; }

// Each unit is a two-byte key, a two-byte value count, then every value behind its own two-byte
// length. INMLRECL 80 becomes 00 42 00 01 00 02 00 50, while INMTERM without values is just 00 28
// 00 00.
Bytes encodeTextUnits(const std::vector<TextUnit>& units) {
    Bytes out;
    for (const TextUnit& u : units) {
        Bytes head = concat({be(u.key, 2), be(static_cast<std::uint32_t>(u.values.size()), 2)});
        out.insert(out.end(), head.begin(), head.end());
        for (const Bytes& v : u.values) {
            Bytes len = be(static_cast<std::uint32_t>(v.size()), 2);
            out.insert(out.end(), len.begin(), len.end());
            out.insert(out.end(), v.begin(), v.end());
        }
    }
    return out;
}

LogicalRecord controlRecord(std::string_view id, const std::vector<TextUnit>& units, const Bytes& prefix) {
    return {concat({ebcdic(id), prefix, encodeTextUnits(units)}), true};
}

LogicalRecord dataRecord(Bytes data) { return {std::move(data), false}; }

DataSetSpec sequentialDataSet(std::string dsn, std::uint8_t recfm, std::int32_t lrecl, std::int32_t blksize,
                              const std::vector<std::string>& asciiRecords) {
    DataSetSpec d;
    d.dsn = std::move(dsn);
    d.recfm = recfm;
    d.lrecl = lrecl;
    d.blksize = blksize;
    for (const std::string& r : asciiRecords) d.data.push_back(dataRecord(ebcdic(r)));
    return d;
}

DataSetSpec messageDataSet(const std::vector<std::string>& asciiLines) {
    DataSetSpec d = sequentialDataSet("", RECFM_V | RECFM_B, 251, 3120, asciiLines);
    d.messages = true;
    return d;
}

namespace {

// Each qualifier becomes a value of its own, so "SYS1.MACLIB.X" gives three.
std::vector<Bytes> qualifiers(const std::string& dsn) {
    std::vector<Bytes> out;
    std::size_t start = 0;
    // The comparison includes the end, so a name ending in a dot yields a last, empty value.
    while (start <= dsn.size()) {
        const std::size_t dot = dsn.find('.', start);
        const std::size_t end = dot == std::string::npos ? dsn.size() : dot;
        out.push_back(ebcdic(std::string_view(dsn).substr(start, end - start)));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return out;
}

}  // namespace

std::vector<LogicalRecord> logicalRecords(const XmitSpec& spec) {
    std::vector<LogicalRecord> records;
    std::vector<TextUnit> header;
    if (!spec.node.empty()) header.push_back(textUnit(INMFNODE, spec.node));
    if (!spec.user.empty()) header.push_back(textUnit(INMFUID, spec.user));
    if (!spec.time.empty()) header.push_back(textUnit(INMFTIME, spec.time));
    // A negative count means the real number; others are written as given, even when they
    // contradict the data sets.
    const std::uint32_t count =
        spec.announcedCount >= 0 ? static_cast<std::uint32_t>(spec.announcedCount) : static_cast<std::uint32_t>(spec.dataSets.size());
    header.push_back(numberUnit(INMNUMF, count, 4));
    records.push_back(controlRecord("INMR01", header));

    for (std::size_t i = 0; i < spec.dataSets.size(); ++i) {
        const DataSetSpec& d = spec.dataSets[i];
        const Bytes number = be(static_cast<std::uint32_t>(i + 1), 4);
        for (std::size_t u = 0; u < d.utilities.size(); ++u) {
            std::vector<TextUnit> units{textUnit(INMUTILN, d.utilities[u])};
            // Only the first INMR02 of a data set carries its attributes; those for further
            // utilities hold the utility name and their own utilityUnits.
            if (u == 0) {
                if (!d.dsn.empty()) units.push_back(rawUnit(INMDSNAM, qualifiers(d.dsn)));
                if (!d.memberName.empty()) units.push_back(textUnit(INMMEMBR, d.memberName));
                units.push_back(numberUnit(INMDSORG, d.dsorg, 2));
                // The format byte goes into the high half of the two-byte value, so FB (0x90) is
                // written as 90 00.
                units.push_back(numberUnit(INMRECFM, static_cast<std::uint32_t>(d.recfm) << 8, 2));
                if (d.lrecl >= 0) units.push_back(numberUnit(INMLRECL, static_cast<std::uint32_t>(d.lrecl), 2));
                if (d.blksize >= 0) units.push_back(numberUnit(INMBLKSZ, static_cast<std::uint32_t>(d.blksize), 4));
                if (d.messages) units.push_back(rawUnit(INMTERM, {}));
                units.insert(units.end(), d.extraUnits.begin(), d.extraUnits.end());
            }
            if (u < d.utilityUnits.size())
                units.insert(units.end(), d.utilityUnits[u].begin(), d.utilityUnits[u].end());
            records.push_back(controlRecord("INMR02", units, number));
        }
    }
    // The INMR02 groups of all data sets come before the first INMR03. Two data sets with one
    // utility each give INMR01, INMR02, INMR02, INMR03, data, INMR03, data, INMR06.
    for (const DataSetSpec& d : spec.dataSets) {
        records.push_back(controlRecord("INMR03", {numberUnit(INMLRECL, 80, 2)}));
        records.insert(records.end(), d.data.begin(), d.data.end());
    }
    if (spec.trailer) records.push_back(controlRecord("INMR06", {}));
    return records;
}

Bytes segmentRecords(const std::vector<LogicalRecord>& records, const SegmentOptions& options) {
    // The length and flag bytes count towards maxSegment, so 255 leaves 253 for data. At least 3
    // is needed for the loop below to advance.
    const std::size_t room = options.maxSegment - 2;
    Bytes out;
    for (const LogicalRecord& r : records) {
        std::size_t at = 0;
        bool first = true;
        // The body runs once even for an empty record, which becomes a two-byte segment flagged
        // both first and last.
        do {
            const std::size_t n = r.data.size() - at < room ? r.data.size() - at : room;
            const bool last = at + n == r.data.size();
            // A 300-byte data record becomes a segment of length 255 with flags 0x80 and one of
            // length 49 with flags 0x40.
            std::uint8_t flags = (first ? 0x80 : 0) | (last ? 0x40 : 0) | (r.control ? 0x20 : 0);
            out.push_back(static_cast<std::uint8_t>(n + 2));
            out.push_back(flags);
            out.insert(out.end(), r.data.begin() + static_cast<std::ptrdiff_t>(at),
                       r.data.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
            first = false;
        } while (at < r.data.size());
    }
    if (options.padToCard && out.size() % 80 != 0) out.resize(out.size() + 80 - out.size() % 80, options.padByte);
    return out;
}

Bytes buildXmit(const XmitSpec& spec, const SegmentOptions& options) {
    return segmentRecords(logicalRecords(spec), options);
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // An empty vector may have no buffer at all, which fwrite must not be given.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first in the condition, so the file is closed after a failed write too, and an
    // error found while flushing also counts.
    return std::fclose(f) == 0 && ok;
}

}  // namespace opl::fixture
