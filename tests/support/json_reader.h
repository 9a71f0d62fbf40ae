#pragma once
// A small JSON parser of the tests' own, so that documents the program writes are read
// by code that shares nothing with the program's writer. Strict: one value, no trailing
// text, strings of well-formed UTF-8 without raw control characters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace opl::fixture {

struct JsonMember;

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t number = 0;  // integers only: the listings hold no fractions
    std::string text;
    std::vector<JsonValue> items;
    std::vector<JsonMember> members;  // in document order

    bool isNull() const { return kind == Kind::null; }
    bool has(std::string_view key) const;
    // The member's value; a null value for a missing key.
    const JsonValue& operator[](std::string_view key) const;
    const JsonValue& operator[](std::size_t index) const { return items.at(index); }
};

// A pair would need JsonValue complete where it is named, which not every standard
// library accepts; a vector of this type declared ahead does not.
struct JsonMember {
    std::string key;
    JsonValue value;
};

// The parsed document, or none with `error` set.
std::optional<JsonValue> parseJson(std::string_view text, std::string& error);

}  // namespace opl::fixture
