#pragma once
#include <cstdint>

#include "xmit/xmit_file.h"

namespace opl {

// The answers that -defaults gives to the yes/no questions; README.md and docs/opl.1 show
// the same table. Text is stripped; binary data stays byte for byte (no truncation, no
// stripping, no translation).
inline constexpr bool DEFAULT_WIDE_LISTING = true;    // "Wide listing format" (dump)
inline constexpr bool DEFAULT_STRIP_TEXT = true;      // "Strip ending blanks" (text)
inline constexpr bool DEFAULT_TRUNCATE = false;       // "Truncate records longer than ..." (convert)
inline constexpr bool DEFAULT_STRIP_BINARY = false;   // "Strip trailing X'..' characters" (convert)
inline constexpr bool DEFAULT_TRANSLATE = false;      // "Translate data to ASCII" (convert)

// The data set that -defaults takes from a file with several: the first sequential or
// partitioned one (a message data set is neither), else the first.
std::uint32_t defaultDataSetNumber(const XmitFile& file);

// The data set a mode works on: the given number, else under -defaults the default one;
// 0 (not given) otherwise, so that the mode asks.
std::uint32_t chosenDataSetNumber(const XmitFile& file, std::uint32_t given, bool useDefaults);

// The output format that -defaults takes for a convert extract: the data set's own, as the
// ibm type derives it (F: f; U: 0; V: v, vb, vs or vbs by the blocked and spanned bits).
int defaultFormatIndex(const DataSetEntry& dataSet);

}  // namespace opl
