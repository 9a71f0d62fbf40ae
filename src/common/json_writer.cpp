/*
 * Appends JSON text to one string as the calls arrive, while a stack of flags, one per open level,
 * decides commas and line breaks. Each value or bracket that opens a level first passes through
 * beforeValue(). Callers must balance the brackets and follow each key with its value, as nothing
 * here checks it.
 */
#include "common/json_writer.h"

#include <cstdio>

namespace opl {

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // At the top level there is no comma or indent.
    if (empty_.empty()) return;
    if (!empty_.back()) out_.push_back(',');
    empty_.back() = false;
    out_.push_back('\n');
    out_.append(2 * empty_.size(), ' ');
}

void JsonWriter::open(char bracket) {
    beforeValue();
    out_.push_back(bracket);
    empty_.push_back(true);
}

void JsonWriter::close(char bracket) {
    const bool wasEmpty = empty_.back();
    empty_.pop_back();
    // An empty level closes on the same line, as [] or {}.
    if (!wasEmpty) {
        out_.push_back('\n');
        out_.append(2 * empty_.size(), ' ');
    }
    out_.push_back(bracket);
}

void JsonWriter::key(std::string_view name) {
    // The name takes the comma and indent as a value would; setting the flag afterwards lets the
    // value stay on its line.
    string(name);
    out_ += ": ";
    afterKey_ = true;
}

void JsonWriter::string(std::string_view utf8) {
    beforeValue();
    out_.push_back('"');
    for (const char ch : utf8) {
        // Unsigned, or UTF-8 bytes from 0x80 up could be negative and pass for control characters.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
                    out_ += escaped;
                } else {
                    out_.push_back(ch);
                }
        }
    }
    out_.push_back('"');
}

void JsonWriter::number(std::int64_t value) {
    beforeValue();
    out_ += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    beforeValue();
    out_ += "null";
}

std::string JsonWriter::finish() {
    out_.push_back('\n');
    return std::move(out_);
}

}  // namespace opl
