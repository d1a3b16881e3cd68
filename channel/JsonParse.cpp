#include "channel/JsonParse.h"

#include <exception>
#include <sstream>

#include <json/reader.h>

namespace tyx::channel {

bool parseJson(std::string_view text, Json::Value& root, std::string& error)
{
    try {
        Json::CharReaderBuilder builder;
        // Comments are read past but not kept: the compact writer would put
        // them back into the text for the RMC, where a line comment swallows
        // the rest of the document.
        builder["collectComments"] = false;
        std::istringstream in { std::string(text) };
        return Json::parseFromStream(builder, in, &root, &error);
    } catch (const std::exception& failure) {
        root = Json::Value();
        error = failure.what();
        return false;
    }
}

}  // namespace tyx::channel
