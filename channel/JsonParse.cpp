#include "channel/JsonParse.h"

#include <exception>
#include <sstream>

#include <json/reader.h>

namespace tyx::channel {

bool parseJson(std::string_view text, Json::Value& root, std::string& error)
{
    try {
        Json::CharReaderBuilder builder;
        std::istringstream in { std::string(text) };
        return Json::parseFromStream(builder, in, &root, &error);
    } catch (const std::exception& failure) {
        root = Json::Value();
        error = failure.what();
        return false;
    }
}

}  // namespace tyx::channel
