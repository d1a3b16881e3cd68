#pragma once

#include <string>

#include <json/value.h>

namespace tyx {

// The compact text of a document as the RMC receives it: one line, members
// of every object in byte order of their names, no blank outside strings,
// and no trailing newline.
std::string compactJsonText(const Json::Value& document);

}  // namespace tyx
