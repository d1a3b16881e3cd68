/*
 * Turns a JSON value into text with a jsoncpp writer set up for the call, then drops at most one
 * trailing newline.
 */
#include "daemon/JsonText.h"

#include <json/writer.h>

namespace tyx {

std::string compactJsonText(const Json::Value& document)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    std::string text = Json::writeString(writer, document);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace tyx
