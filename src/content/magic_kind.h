#pragma once
#include <string>

#include "common/byte_view.h"

namespace opl {

// libmagic's MIME type for the bytes (such as "image/jpeg"), or
// "application/octet-stream" when it has no answer.
std::string magicMimeType(ByteView bytes);

}  // namespace opl
