#include "extract/extract_state.h"

namespace opl {

void ExtractStateDeleter::operator()(ExtractState* state) const { delete state; }

}  // namespace opl
