#pragma once
#include "extract/extract_request.h"

namespace opl {

// One call of a member extract after its start, on the calling thread: the answer to what
// was last handed out (a stop ends the extract), then the member written, skipped or
// passed over and the next one found. The writer pool runs the same steps on a request
// of its own; both call down from here, never back.
ExtractStatus continueMemberExtract(ExtractAction action, ExtractRequest& request);

}  // namespace opl
