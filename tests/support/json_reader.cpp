/*
 * A recursive-descent parser that turns JSON text into a tree of JsonValue, plus the lookups on
 * that tree. One cursor, at_, moves forward through the text: value() looks at the next character
 * and hands over to the routine for that kind, and array() and object() come back to value() for
 * what they hold. A routine returns false on failure, which goes straight up to document(). A
 * Reader serves one document, since neither the cursor nor the message is reset.
 */
#include "json_reader.h"

#include "utf8_encoder.h"

namespace opl::fixture {

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    // On success `error` is left as the caller had it. On failure the half-built tree is dropped
    // and the message gets the byte offset where the cursor stopped, which can lie past the
    // character at fault.
    std::optional<JsonValue> document(std::string& error) {
        JsonValue v;
        if (value(v, 0)) {
            space();
            if (at_ == s_.size()) return v;
            fail("text after the document");
        }
        error = error_ + " at offset " + std::to_string(at_);
        return std::nullopt;
    }

private:
    // Keeps the first message only, so callers up the chain may call it again without hiding the
    // inner cause. It returns false so that a check can fail in one statement.
    bool fail(const char* what) {
        if (error_.empty()) error_ = what;
        return false;
    }
    void space() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
    }
    bool literal(std::string_view word) {
        if (s_.substr(at_, word.size()) != word) return fail("bad literal");
        at_ += word.size();
        return true;
    }

    bool value(JsonValue& v, int depth) {
        // Bounds the recursion, and with it the stack. The document itself is at depth 0, so 65
        // nested brackets still parse and the 66th is refused.
        if (depth > 64) return fail("nested too deeply");
        space();
        if (at_ >= s_.size()) return fail("missing value");
        const char c = s_[at_];
        if (c == '{') return object(v, depth);
        if (c == '[') return array(v, depth);
        if (c == '"') {
            v.kind = JsonValue::Kind::string;
            return string(v.text);
        }
        if (c == 't' || c == 'f') {
            v.kind = JsonValue::Kind::boolean;
            v.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        // Each caller passes a fresh value, which already has kind null, so only the word needs
        // checking.
        if (c == 'n') return literal("null");
        // Any other character lands here, so stray text, or the ] after a trailing comma in an
        // array, is reported as a bad number.
        return number(v);
    }

    bool number(JsonValue& v) {
        v.kind = JsonValue::Kind::number;
        bool negative = false;
        if (s_[at_] == '-') negative = true, ++at_;
        if (at_ >= s_.size() || s_[at_] < '0' || s_[at_] > '9') return fail("bad number");
        if (s_[at_] == '0' && at_ + 1 < s_.size() && s_[at_ + 1] >= '0' && s_[at_ + 1] <= '9')
            return fail("leading zero");
        std::int64_t n = 0;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') {
            // Checked before the multiplication, as signed overflow is undefined. The largest n
            // let through is 922337203685477579, which with a last digit 9 makes
            // 9223372036854775799, so the sum and its negation both fit.
            if (n > (INT64_MAX - 9) / 10) return fail("number too large");
            n = n * 10 + (s_[at_++] - '0');
        }
        if (at_ < s_.size() && (s_[at_] == '.' || s_[at_] == 'e' || s_[at_] == 'E')) return fail("not an integer");
        v.number = negative ? -n : n;
        return true;
    }

    bool hex4(std::uint32_t& out) {
        if (at_ + 4 > s_.size()) return fail("short \\u escape");
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = s_[at_++];
            const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (d < 0) return fail("bad \\u escape");
            out = out * 16 + static_cast<std::uint32_t>(d);
        }
        return true;
    }

    // One UTF-8 sequence copied as it stands, after checking that it is well formed.
    bool utf8(std::string& out) {
        const auto b = static_cast<std::uint8_t>(s_[at_]);
        const int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || at_ + static_cast<std::size_t>(n) > s_.size()) return fail("bad UTF-8");
        std::uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
        for (int k = 1; k < n; ++k) {
            const auto t = static_cast<std::uint8_t>(s_[at_ + static_cast<std::size_t>(k)]);
            if ((t & 0xC0) != 0x80) return fail("bad UTF-8");
            c = (c << 6) | (t & 0x3Fu);
        }
        // Indexed by length: the smallest code point that needs so many bytes, which refuses
        // overlong forms. C0 80 decodes to 0, below 0x80, and fails; E2 82 AC decodes to 0x20AC,
        // at least 0x800, and passes.
        const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < minimum[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return fail("bad UTF-8");
        out.append(s_.substr(at_, static_cast<std::size_t>(n)));
        at_ += static_cast<std::size_t>(n);
        return true;
    }

    bool string(std::string& out) {
        ++at_;  // the opening quote
        while (true) {
            if (at_ >= s_.size()) return fail("unterminated string");
            const auto c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return fail("raw control character in a string");
            if (c != '\\') {
                if (!utf8(out)) return false;
                continue;
            }
            if (++at_ >= s_.size()) return fail("unterminated escape");
            const char e = s_[at_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t c1 = 0;
                    if (!hex4(c1)) return false;
                    if (c1 >= 0xD800 && c1 <= 0xDBFF) {
                        std::uint32_t c2 = 0;
                        // A high surrogate counts only with a low one right behind it. D83D and
                        // DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                        if (s_.substr(at_, 2) != "\\u") return fail("lone surrogate");
                        at_ += 2;
                        if (!hex4(c2) || c2 < 0xDC00 || c2 > 0xDFFF) return fail("lone surrogate");
                        c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                    } else if (c1 >= 0xDC00 && c1 <= 0xDFFF) {
                        return fail("lone surrogate");
                    }
                    appendUtf8Of(out, c1);
                    break;
                }
                default: return fail("bad escape");
            }
        }
    }

    bool array(JsonValue& v, int depth) {
        v.kind = JsonValue::Kind::array;
        ++at_;
        space();
        if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
        while (true) {
            v.items.emplace_back();
            // The new element sits in the vector while it is filled; the recursion adds only to
            // that element's own vectors, so the reference stays good.
            if (!value(v.items.back(), depth + 1)) return false;
            space();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
            return fail("expected , or ]");
        }
    }

    bool object(JsonValue& v, int depth) {
        v.kind = JsonValue::Kind::object;
        ++at_;
        space();
        if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
        while (true) {
            space();
            if (at_ >= s_.size() || s_[at_] != '"') return fail("expected a key");
            std::string key;
            if (!string(key)) return false;
            // Refused because a lookup returns the first match, which would hide a later value of
            // the same name.
            if (v.has(key)) return fail("duplicate key");
            space();
            if (at_ >= s_.size() || s_[at_] != ':') return fail("expected :");
            ++at_;
            v.members.push_back(JsonMember{key, JsonValue{}});
            if (!value(v.members.back().value, depth + 1)) return false;
            space();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
            return fail("expected , or }");
        }
    }

    std::string_view s_;
    std::size_t at_ = 0;
    std::string error_;
};

}  // namespace

bool JsonValue::has(std::string_view key) const {
    for (const auto& [k, v] : members)
        if (k == key) return true;
    return false;
}

// The shared null lives as long as the program, so the reference stays valid and lookups can be
// chained: v["a"]["b"] gives null when "a" is absent or is not an object.
const JsonValue& JsonValue::operator[](std::string_view key) const {
    static const JsonValue missing;
    for (const auto& [k, v] : members)
        if (k == key) return v;
    return missing;
}

std::optional<JsonValue> parseJson(std::string_view text, std::string& error) {
    return Reader(text).document(error);
}

}  // namespace opl::fixture
