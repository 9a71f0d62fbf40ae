#pragma once
#include <cstdint>

#include "xmit/xmit_file.h"

namespace opl {

// TSO TRANSMIT writes one logical record per record, but some tools put several records
// of a fixed-length data set into one. A record of RECFM F or FB that is an exact multiple
// of LRECL is therefore read as that many records of the length returned; any other length
// stands as it is.
std::uint32_t packedRecordLength(const DataSetEntry& dataSet, std::uint32_t length);

}  // namespace opl
