/*
 * Finds the two-character mark &e or &E in an output path and puts the content's extension in its
 * place, both functions going by one test.
 */
#include "extract/content_naming.h"

namespace opl {

namespace {

bool isMarkAt(std::string_view text, std::size_t i) {
    return text[i] == '&' && i + 1 < text.size() && (text[i + 1] == 'e' || text[i + 1] == 'E');
}

}  // namespace

bool hasContentExtension(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i)
        if (isMarkAt(path, i)) return true;
    return false;
}

std::string expandContentExtension(std::string_view text, const MemberContent& content) {
    std::string out;
    out.reserve(text.size() + 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isMarkAt(text, i)) {
            out += contentExtension(content);
            // Passes over the letter too; a lone & at the end stays as text.
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace opl
