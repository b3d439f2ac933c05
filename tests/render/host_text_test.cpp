// The host library's text helpers: what vst-render and plugin-probe print for an
// identifier, and how every text reaches a fixed buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/text.h"
#include "platform/vst2/vst2_abi.h"

namespace {

using korvelin::host::copyText;
using korvelin::host::fourCharacters;

TEST(HostText, FourCharactersShowUnprintableBytesAsDots) {
    const struct {
        std::int32_t code;
        const char* text;
    } kCases[] = {
        {vst2::fourCC('Q', 'Z', 'R', 'B'), "QZRB"},
        {vst2::fourCC('A', 'b', '\x01', 'D'), "Ab.D"},
        {vst2::fourCC(' ', '~', '\x7F', '\x1F'), " ~.."},
        {0, "...."},
        {-1, "...."},  // the top bit set: 0xFF in every byte
        {static_cast<std::int32_t>(0x80414243u), ".ABC"},
    };
    for (const auto& c : kCases) EXPECT_EQ(fourCharacters(c.code), c.text) << c.text;
}

TEST(HostText, CopyTextCutsToTheBufferAndEndsWithAZero) {
    const struct {
        const char* text;
        std::size_t capacity;
        const char* expected;
    } kCases[] = {
        {"Korvelin", 64, "Korvelin"}, {"Korvelin", 9, "Korvelin"},  // exactly fits with its zero
        {"Korvelin", 8, "Korveli"},   {"Korvelin", 1, ""},         {"", 4, ""},
    };
    for (const auto& c : kCases) {
        char buffer[80];
        std::memset(buffer, 'x', sizeof buffer);
        copyText(buffer, c.text, c.capacity);
        EXPECT_STREQ(buffer, c.expected) << c.text << " into " << c.capacity;
        for (std::size_t i = c.capacity; i < sizeof buffer; ++i) {
            ASSERT_EQ(buffer[i], 'x') << "written past the buffer at " << i;
        }
    }
    char untouched = 'x';
    copyText(&untouched, "Korvelin", 0);
    EXPECT_EQ(untouched, 'x');
    copyText(nullptr, "Korvelin", 64);  // no buffer: nothing to do
}

}  // namespace
