/*
 * Turns JSON values into compact text and back for test comparisons.
 */
#include "tests/support/JsonText.h"

#include <gtest/gtest.h>

#include <memory>

#include <json/reader.h>
#include <json/writer.h>

namespace tyx::test {

std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

Json::Value parse(const std::string& text)
{
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the test
    // goes on after a failure.
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

}  // namespace tyx::test
