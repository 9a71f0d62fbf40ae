#pragma once
#include <string>
#include <string_view>

#include "content/member_content.h"

namespace opl {

// Whether an output path asks for the content's extension ("&e" or "&E").
bool hasContentExtension(std::string_view path);

// The text with every "&e" and "&E" replaced by the content's extension.
std::string expandContentExtension(std::string_view text, const MemberContent& content);

}  // namespace opl
