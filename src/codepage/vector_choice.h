#pragma once
// How wide the vector instructions of the translations may be: the diagnostic OPL_SIMD
// runs the narrower paths on a processor that has the wider ones (to compare them, or
// to test them).
#include "codepage/table_translation.h"

namespace opl {

// "portable": the scalar loops only; "avx2": up to AVX2; "avx512": up to AVX-512 VBMI.
// Null (OPL_SIMD not set) or any other value: no limit. A path the processor lacks is
// never taken, whatever is allowed.
translation_paths::Way widestWayAllowed(const char* setting);

}  // namespace opl
