/*
 * Writes test input byte for byte and reads results back, either as lines of text or as logical
 * records through XmitFile. readLogicalRecords copies each record out of the reader, so recordName
 * and textUnitKeys work on the copy alone. The translated first six bytes of a record decide both
 * where the reading stops and where the text units are taken to begin.
 */
#include "creation_test_support.h"

#include <fstream>
#include <sstream>

#include "codepage/translation_tables.h"
#include "xmit/xmit_file.h"

namespace opl::fixture {

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> fileLines(const std::string& path, bool strip) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (strip)
            while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<ReadRecord> readLogicalRecords(const std::string& path) {
    std::vector<ReadRecord> out;
    Result<std::unique_ptr<XmitFile>> opened = XmitFile::open(path);
    // A file that can't be opened or positioned gives an empty list, and a failed read ends it
    // early; the caller sees only missing records.
    if (opened.failed()) return out;
    XmitFile& file = *opened.value();
    if (file.seek(0, 0).failed()) return out;
    while (file.readRecord().ok()) {
        ReadRecord r;
        r.control = file.isControlRecord();
        r.data.assign(file.data(), file.data() + file.recordLength());
        out.push_back(std::move(r));
        if (out.back().control && recordName(out.back()) == "INMR06") break;
    }
    return out;
}

std::string recordName(const ReadRecord& r) {
    std::string name;
    for (std::size_t i = 0; i < 6 && i < r.data.size(); ++i)
        name.push_back(static_cast<char>(defaultTranslationTables().ebcdicToAscii[r.data[i]]));
    return name;
}

std::vector<std::uint16_t> textUnitKeys(const ReadRecord& r) {
    std::vector<std::uint16_t> keys;
    std::size_t i = recordName(r) == "INMR02" ? 10 : 6;
    // Key, count, then count pairs of length and data, in big-endian halfwords: one value of 3
    // bytes moves i by 4 + 2 + 3 = 9.
    while (i + 4 <= r.data.size()) {
        keys.push_back(static_cast<std::uint16_t>(r.data[i] << 8 | r.data[i + 1]));
        const std::size_t count = static_cast<std::size_t>(r.data[i + 2] << 8 | r.data[i + 3]);
        i += 4;
        for (std::size_t k = 0; k < count && i + 2 <= r.data.size(); ++k) i += 2 + static_cast<std::size_t>(r.data[i] << 8 | r.data[i + 1]);
    }
    return keys;
}

}  // namespace opl::fixture
