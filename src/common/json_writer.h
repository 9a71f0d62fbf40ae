#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace opl {

// Builds one JSON document, indented by two blanks per level. Strings must be UTF-8;
// quotes, backslashes and control characters are escaped.
class JsonWriter {
public:
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(std::string_view name);
    void string(std::string_view utf8);
    void number(std::int64_t value);
    void boolean(bool value);
    void null();

    // The document, with a newline at its end.
    std::string finish();

private:
    void open(char bracket);
    void close(char bracket);
    void beforeValue();

    std::string out_;
    std::vector<bool> empty_;  // per open level: nothing written in it yet
    bool afterKey_ = false;
};

}  // namespace opl
