/*
 * Builds the byte strings that control records consist of: an identifier, then text units of key,
 * value count and length-prefixed values. The helpers return bare values, and appendTextUnit alone
 * adds the counts and lengths around them.
 */
#include "xmitwrite/control_record_writer.h"

#include "codepage/translation_tables.h"

namespace opl {

void appendTextUnit(std::vector<std::uint8_t>& record, std::uint16_t key, const TextUnitValues& values) {
    auto put16 = [&](std::size_t v) {
        record.push_back(static_cast<std::uint8_t>(v >> 8));
        record.push_back(static_cast<std::uint8_t>(v));
    };
    put16(key);
    put16(values.size());
    for (const auto& value : values) {
        put16(value.size());
        record.insert(record.end(), value.begin(), value.end());
    }
}

std::vector<std::uint8_t> numberValue(std::uint32_t value, int width) {
    std::vector<std::uint8_t> out;
    // Most significant byte first: 0x0200 in two bytes gives 02 00. Bytes of the value above the
    // width are dropped.
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

std::vector<std::uint8_t> ebcdicValue(const std::string& ascii) {
    const TranslationTables& t = defaultTranslationTables();
    std::vector<std::uint8_t> out;
    for (char c : ascii) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Only a to z are folded, whatever the locale.
        out.push_back(t.asciiToEbcdic[u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u]);
    }
    return out;
}

TextUnitValues dataSetNameValues(const std::string& dsn) {
    TextUnitValues values;
    std::size_t start = 0;
    while (start <= dsn.size()) {
        const std::size_t dot = dsn.find('.', start);
        const std::size_t end = dot == std::string::npos ? dsn.size() : dot;
        // Empty qualifiers give no value: "A..B" yields two, and a trailing dot adds none.
        if (end > start) values.push_back(ebcdicValue(dsn.substr(start, end - start)));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return values;
}

std::vector<std::uint8_t> controlRecordStart(const char* identifier) {
    return ebcdicValue(identifier);
}

}  // namespace opl
