#pragma once

#include <string>

#include <json/value.h>

namespace tyx::test {

// The one-line text of value, with no blank outside strings.
std::string compact(const Json::Value& value);

// The document of text; text that does not parse fails the calling test and
// gives what could be read.
Json::Value parse(const std::string& text);

}  // namespace tyx::test
