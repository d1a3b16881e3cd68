#pragma once

#include <string>
#include <string_view>

#include <json/value.h>

namespace tyx::channel {

// Parses text as one JSON value with a default reader, keeping no comments.
// False, with the parser's text in error, when it does not parse; JsonCpp's
// exceptions (nesting past its limit, among others) count as such a failure.
bool parseJson(std::string_view text, Json::Value& root, std::string& error);

}  // namespace tyx::channel
