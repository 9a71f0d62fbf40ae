#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "extract/extract_request.h"
#include "xmit/xmit_file.h"

namespace opl {

// A path that begins with &D (either case), and one "/" right after it, stands for
// the directory of the transmitted file. Returns the path to use.
std::string expandDirectoryPrefix(const std::string& path, const XmitFile& file);

// The part of a path after its last "/".
std::string_view lastComponent(std::string_view path);

// A member path pattern: prefix, "&M" or "&m", then nothing or "." and text.
struct MemberPattern {
    std::uint32_t prefixLength = 0;
    std::uint32_t nameCase = 0;  // 1 for &M, 0 for &m
    std::string suffix;          // starts with "." when present
};
// The system's text for a member path that is not such a pattern.
inline constexpr const char* INVALID_MEMBER_PATTERN = "Invalid target file name pattern";
// Fails with INVALID_MEMBER_PATTERN (RC_REFUSED) when the last component of the path is
// not such a pattern.
[[nodiscard]] Result<MemberPattern> parseMemberPattern(const std::string& path);

// prefix + member name (A to Z lowered when nameCase is 0) + suffix.
std::string memberTargetPath(std::string_view prefix, const char* memberName, std::uint32_t nameCase,
                             std::string_view suffix);

// False for a member name that would place its file outside the pattern's
// directory, or name the directory itself.
bool isUsableMemberFileName(const char* memberName);

// True when the file exists (the test the I/O trace records).
bool outputFileExists(const std::string& path, std::uint32_t traceLevel);

// The refusal of an output (member file, listing) that names the transmitted file.
inline constexpr const char* TARGET_IS_TRANSMITTED_FILE = "target is the transmitted file";

// What an output path names before anything is written: nothing yet, something that
// exists, or the transmitted file itself. One stat() of the path tells all three, as
// stat() and access() follow links alike; from trace level 2 on, where the trace shows
// the existence test, outputFileExists answers that part.
// notAFile: a device, FIFO or socket under a member's name, which is never replaced.
enum class OutputTarget { absent, existing, transmittedFile, notAFile };
OutputTarget examineOutputTarget(const std::string& path, const XmitFile& file, std::uint32_t traceLevel);

// Names the output file of a sequential data set and tells whether it exists.
ExtractStatus startSequentialExtract(XmitFile& file, const DataSetEntry& dataSet, ExtractRequest& request);

}  // namespace opl
