#include "frontend/open_hints.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "tape/input_kind.h"

namespace opl {

namespace {

constexpr std::size_t CARD = 80;

bool startsWith(std::string_view head, std::string_view magic) { return head.substr(0, magic.size()) == magic; }

const char* compression(std::string_view head) {
    if (startsWith(head, "\x1F\x8B")) return "gzip";
    if (startsWith(head, "PK\x03\x04") || startsWith(head, "PK\x05\x06") || startsWith(head, "PK\x07\x08"))
        return "zip";
    if (startsWith(head, "BZh")) return "bzip2";
    // The length 6 is given because the signature ends in a zero byte, where a plain literal would
    // stop at 5. The literal is split so that the 7 is not taken into the hex escape.
    if (startsWith(head, std::string_view("\xFD" "7zXZ\x00", 6))) return "xz";
    return nullptr;
}

// Whether a line end follows every card that the head holds, from at least two cards
// on (or from the only card of a file that is one card and its line end): one byte X'0A'
// at offset 80 is as likely a segment of 10 bytes starting there.
bool lineEndAfterEveryCard(std::string_view head, std::string_view lineEnd, bool wholeFile) {
    const std::size_t line = CARD + lineEnd.size();
    std::size_t seen = 0;
    for (std::size_t at = CARD; at + lineEnd.size() <= head.size(); at += line, ++seen)
        if (head.substr(at, lineEnd.size()) != lineEnd) return false;
    return seen >= 2 || (seen == 1 && wholeFile && head.size() == line);
}

}  // namespace

std::optional<std::string> openFailureHint(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return "hint: " + path + " is a directory: name a transmitted file";
    // Its size says nothing, and reading it here would take bytes from a pipe or never end.
    if (!S_ISREG(info.st_mode)) return "hint: the input is a pipe or device: save it to a file first";
    if (info.st_size == 0) return "hint: the file is empty (0 bytes)";

    char bytes[8 * CARD];
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    const std::size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    const std::string_view head(bytes, n);

    if (const char* kind = compression(head))
        return std::string("hint: the file is compressed (") + kind + "): unpack it first";
    if (looksLikeDamagedTapeImage(path))
        return "hint: the file looks like a tape image (AWS or HET) whose first chunk header is damaged";

    // A text-mode transfer translates the EBCDIC records into ASCII, and cuts the 80-byte
    // cards into lines; either one alone already spoils the file.
    const bool asciiRecords = head.substr(0, CARD).find("INMR01") != std::string_view::npos;
    const bool wholeFile = n < sizeof bytes;
    const bool lineEnds = lineEndAfterEveryCard(head, "\n", wholeFile) || lineEndAfterEveryCard(head, "\r\n", wholeFile);
    if (!asciiRecords && !lineEnds) return std::nullopt;
    const char* what = asciiRecords && lineEnds ? "records in ASCII, line ends every 80 bytes"
                       : asciiRecords           ? "records in ASCII"
                                                : "line ends every 80 bytes";
    return std::string("hint: the file went through a text-mode transfer (") + what + "): transfer it in binary mode";
}

}  // namespace opl
