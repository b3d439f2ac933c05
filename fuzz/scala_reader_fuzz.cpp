// The Scala readers on arbitrary bytes: the input up to its first zero byte is a scale, the
// rest a keyboard mapping. Every refusal must name its line, and every pair that tunes must
// give every note a positive finite frequency.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tuning/scala.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view scaleText = input.substr(0, split);
    const std::string_view mappingText =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    using namespace korvelin::scala;
    Scale scale;
    std::string message;
    const bool scaleRead = parseScale(scaleText, scale, message);
    if (!scaleRead && message.find("(line ") == std::string::npos) __builtin_trap();
    KeyboardMapping mapping = defaultMapping();
    if (!mappingText.empty()) {
        const bool mappingRead = parseKeyboardMapping(mappingText, mapping, message);
        if (!mappingRead && message.find("(line ") == std::string::npos) __builtin_trap();
        if (!mappingRead) mapping = defaultMapping();
    }
    if (!scaleRead) scale = standardScale();

    NoteTable table;
    if (noteFrequencies(scale, mapping, table, message)) {
        for (double f : table.frequency) {
            if (!(std::isfinite(f) && f > 0.0)) __builtin_trap();
        }
    } else if (message.empty()) {
        __builtin_trap();
    }
    return 0;
}
