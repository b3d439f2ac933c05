// A small JSON writer for the scripting outputs (--json): objects and arrays
// built in order into a string, texts escaped, numbers written the same in
// every locale, and non-finite numbers written as null.
#pragma once

#include <cstdint>
#include <string>

namespace korvelin::render {

class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(const std::string& name);  // inside an object, before its value
    JsonWriter& value(const std::string& text);
    JsonWriter& value(const char* text) { return value(std::string(text)); }
    JsonWriter& value(double number);
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& value(bool flag);
    JsonWriter& null();

    const std::string& text() const { return text_; }

private:
    void separate();
    std::string text_;
    bool needComma_ = false;
};

// A text as a JSON string, quotes included; bytes that are not valid UTF-8
// become U+FFFD, so that any plug-in's names make a valid document.
std::string jsonString(const std::string& text);

}  // namespace korvelin::render
