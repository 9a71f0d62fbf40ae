#pragma once
#include <cstdint>
#include <string>

#include "codepage/active_code_pages.h"

namespace opl {

// Output format codes.
inline constexpr std::uint32_t FORMAT_F = 0;
inline constexpr std::uint32_t FORMAT_NONE = 1;
inline constexpr std::uint32_t FORMAT_2E = 2;
inline constexpr std::uint32_t FORMAT_2I = 3;
inline constexpr std::uint32_t FORMAT_4 = 4;
inline constexpr std::uint32_t FORMAT_V = 5;

// Output option flags.
inline constexpr std::uint8_t OPT_TRUNCATE = 0x08;
inline constexpr std::uint8_t OPT_SPANNED = 0x10;
inline constexpr std::uint8_t OPT_BLOCKED = 0x20;
inline constexpr std::uint8_t OPT_ASCII = 0x40;
inline constexpr std::uint8_t OPT_STRIP = 0x80;

// Line end codes of the text and dump forms.
inline constexpr std::uint32_t LINE_END_DEFAULT = 0;
inline constexpr std::uint32_t LINE_END_CR = 1;
inline constexpr std::uint32_t LINE_END_UNIX = 2;
inline constexpr std::uint32_t LINE_END_DOS = 3;

// What the records become in the file: framed binary records, text lines, or dump lines.
enum class OutputForm : std::uint8_t { binary, text, dump };

// Everything the writer needs to know about one output file. The caller has checked
// the settings against each other (record length, block size, options), as the
// extract's request validation does; the writer relies on them.
struct OutputSettings {
    std::string path;
    OutputForm form = OutputForm::binary;
    std::uint32_t format = FORMAT_F;       // binary form only
    std::uint32_t recordLength = 0;        // output LRECL or line width
    std::uint32_t blockSize = 0;           // blocked and spanned formats
    std::uint32_t lineEnd = LINE_END_DEFAULT;
    std::uint8_t options = 0;              // OPT_*
    std::uint8_t padChar = 0;
    std::uint8_t tabWidth = 0;             // text form: 0, 4 or 8
    std::string dumpTitle;                 // dump form: the heading line after "Dump of "
    std::uint32_t traceLevel = 0;          // TRACE_*: what the I/O trace shows of this file
    // The run's code pages (-ascii, text and dump lines); they outlive every file written.
    const ActiveCodePages* codePages = &builtInCodePages();
    // A file under the target's name when the new one is complete is replaced, else kept
    // and the new one dropped.
    bool replaceExisting = true;
    // A character device or FIFO under the name (a sequential data set's -out, such as
    // /dev/stdout) is written into; else such a target is never replaced.
    bool intoDevice = false;
};

}  // namespace opl
