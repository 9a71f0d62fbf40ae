/*
 * Reads the start of a file that would not open as a transmitted file and guesses from it what
 * went wrong. The checks run from certain to less certain: directory, empty file, compression
 * signature, then signs of a text-mode transfer. The first that matches gives the answer, and a
 * file that cannot be examined or read gives no hint.
 */
#include "frontend/open_hints.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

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

}  // namespace

std::optional<std::string> openFailureHint(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return "hint: " + path + " is a directory: name a transmitted file";
    if (info.st_size == 0) return "hint: the file is empty (0 bytes)";

    // Two cards are enough, as the line end check looks no further than offsets 80 and 81.
    char bytes[2 * CARD];
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    const std::size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    const std::string_view head(bytes, n);

    if (const char* kind = compression(head))
        return std::string("hint: the file is compressed (") + kind + "): unpack it first";

    // A text-mode transfer translates the EBCDIC records into ASCII, and cuts the 80-byte
    // cards into lines; either one alone already spoils the file.
    const bool asciiRecords = head.substr(0, CARD).find("INMR01") != std::string_view::npos;
    // An intact first card fills offsets 0 to 79, so a line end just after it sits at offset 80,
    // or at 80 and 81 for CR LF.
    const bool lineEnds = n > CARD && (head[CARD] == '\n' || (head[CARD] == '\r' && n > CARD + 1 && head[CARD + 1] == '\n'));
    if (!asciiRecords && !lineEnds) return std::nullopt;
    const char* what = asciiRecords && lineEnds ? "records in ASCII, line ends every 80 bytes"
                       : asciiRecords           ? "records in ASCII"
                                                : "line ends every 80 bytes";
    return std::string("hint: the file went through a text-mode transfer (") + what + "): transfer it in binary mode";
}

}  // namespace opl
