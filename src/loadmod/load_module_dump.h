#pragma once
#include <cstdint>
#include <string>

#include "codepage/translation_tables.h"
#include "common/byte_view.h"
#include "common/result.h"
#include "loadmod/load_module.h"
#include "output/record_sink.h"

namespace opl {

// The formatted report of a load module, one ASCII line per record (an empty line is a
// record of length 0): directory entry, attributes, aliases, IDR data, scatter and
// translate tables, SYM data, then every CESD entry with its text and RLD items. Names
// and characters go through the active EBCDIC-to-ASCII table. Stops at the first failed
// write and passes its failure on.
[[nodiscard]] Status dumpLoadModule(const TranslationTables& tables, const LoadModule& module,
                                    const std::string& memberName, RecordSink& sink);

// A heading line (none when null), then one 120-character line per 32 bytes of `bytes`:
// address, the bytes in hexadecimal, the bytes as characters. Addresses count from
// `startAddress`.
[[nodiscard]] Status writeHexBlock(const TranslationTables& tables, RecordSink& sink, const char* heading, ByteView bytes, std::uint32_t startAddress);

}  // namespace opl
