#pragma once
// The control records of a transmitted file (INMR01, INMR02, INMR03, INMR06) built from
// their text units.
#include <cstdint>
#include <string>
#include <vector>

namespace opl {

using TextUnitValues = std::vector<std::vector<std::uint8_t>>;

// Text unit keys written here.
inline constexpr std::uint16_t INMDIR = 0x000C, INMDSNAM = 0x0002, INMBLKSZ = 0x0030, INMDSORG = 0x003C,
                               INMLRECL = 0x0042, INMRECFM = 0x0049, INMTNODE = 0x1001, INMTUID = 0x1002,
                               INMFNODE = 0x1011, INMFUID = 0x1012, INMFTIME = 0x1024, INMUTILN = 0x1028,
                               INMSIZE = 0x102C, INMNUMF = 0x102F, INMTYPE = 0x8012;

// Appends key, number of values and each value with its length.
void appendTextUnit(std::vector<std::uint8_t>& record, std::uint16_t key, const TextUnitValues& values);
// A big-endian number of `width` bytes (1 to 4).
std::vector<std::uint8_t> numberValue(std::uint32_t value, int width);
// Upper-case ASCII text in EBCDIC (the built-in code page 1047), as names are carried.
std::vector<std::uint8_t> ebcdicValue(const std::string& ascii);
// The qualifiers of a data set name, one value each.
TextUnitValues dataSetNameValues(const std::string& dsn);

// The record identifier "INMRnn" in EBCDIC, the start of every control record.
std::vector<std::uint8_t> controlRecordStart(const char* identifier);

}  // namespace opl
