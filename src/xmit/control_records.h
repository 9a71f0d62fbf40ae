#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "xmit/xmit_file.h"

namespace opl {

// Runs the open sequence after the file size is known: INMR01, the INMR02 groups,
// each INMR03 and what follows it.
[[nodiscard]] Result<Transmission> readControlRecords(XmitFile& file);

// The letters of a RECFM byte ("FB", "VBS", "U", "FBA", ...), empty when it is neither F, V nor U.
std::string recfmLetters(std::uint8_t recfmByte);

// The character value of a text unit: at most fieldSize - 1 bytes, translated up to the first zero.
std::string textUnitCharacters(const TranslationTables& tables, const std::uint8_t* value, std::size_t length,
                               std::size_t fieldSize);
// The numeric value of a text unit: 1-3 bytes big-endian, else the last four bytes.
std::uint32_t textUnitNumber(const std::uint8_t* value, std::size_t length);

}  // namespace opl
