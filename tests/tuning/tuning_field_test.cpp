// The tuning field of a program: what each version finds in its 200 bytes, and how a Scala
// pair is written into them.
#include "tuning/tuning_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace korvelin {
namespace {

using Kind = TuningFiles::Kind;

// Builds a field of the full fixed size: longer text is cut to kTuningFieldBytes, shorter text is
// filled up with zeros.
std::string field(const std::string& bytes) {
    std::string f = bytes.substr(0, kTuningFieldBytes);
    f.resize(kTuningFieldBytes, '\0');
    return f;
}

// The ending of the first string decides the kind: .scl in small letters or capitals is a scale,
// any other name a .tun map. A "kbm:" string after a scale names its mapping, which takes the
// scale's folder when it has none of its own. Without a scale there is no folder to borrow, so a
// bare mapping name counts for nothing.
TEST(TuningField, WhatAFieldNames) {
    using namespace std::string_literals;
    // With a field of 200 bytes this is 221 characters, so field() cuts it and no zero byte
    // remains. The decoder then gives up the last byte and returns 199 characters.
    const std::string longTun = "/" + std::string(kTuningFieldBytes + 20, 't');
    const struct {
        const char* what;
        // Rows with zeros inside need the s suffix, as a plain literal would end at its first zero
        // byte.
        std::string bytes;
        Kind kind;
        std::string path;
        std::string mapping;
    } cases[] = {
        {"all zero", "", Kind::kStandard, "", ""},
        {"a .tun map", "/maps/just.tun", Kind::kTun, "/maps/just.tun", ""},
        {"a .tun map with text after it", "/maps/just.tun\0kbm:/maps/m.kbm\0more"s, Kind::kTun,
         "/maps/just.tun", ""},
        {"any other name is a .tun map", "/maps/just.txt\0kbm:m.kbm\0"s, Kind::kTun,
         "/maps/just.txt", ""},
        {"no terminator: the last byte counts as one", longTun, Kind::kTun,
         longTun.substr(0, kTuningFieldBytes - 1), ""},
        {"a scale alone", "/s/just7.scl", Kind::kScala, "/s/just7.scl", ""},
        {"a scale in capitals", "/s/JUST7.SCL", Kind::kScala, "/s/JUST7.SCL", ""},
        {"a scale with other text after it", "/s/just7.scl\0garbage\0"s, Kind::kScala,
         "/s/just7.scl", ""},
        {"a pair from one folder", "/s/just7.scl\0kbm:white.kbm\0"s, Kind::kScala, "/s/just7.scl",
         "/s/white.kbm"},
        {"a pair from two folders", "/s/just7.scl\0kbm:/m/white.KBM\0"s, Kind::kScala,
         "/s/just7.scl", "/m/white.KBM"},
        {"Windows folders", "C:\\s\\just7.scl\0kbm:white.kbm\0"s, Kind::kScala, "C:\\s\\just7.scl",
         "C:\\s\\white.kbm"},
        {"a mapping that is no .kbm", "/s/just7.scl\0kbm:white.txt\0"s, Kind::kScala,
         "/s/just7.scl", ""},
        {"a mapping cut off by the field's end",
         "/s/just7.scl\0kbm:"s + std::string(kTuningFieldBytes, 'm'), Kind::kScala, "/s/just7.scl",
         ""},
        {"a mapping alone", "\0kbm:/m/white.kbm\0"s, Kind::kScala, "", "/m/white.kbm"},
        {"a mapping alone needs a folder", "\0kbm:white.kbm\0"s, Kind::kStandard, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TuningFiles files = decodeTuningField(field(c.bytes).data());
        EXPECT_EQ(files.kind, c.kind);
        EXPECT_EQ(files.path, c.path);
        EXPECT_EQ(files.mapping, c.mapping);
    }
}

TEST(TuningField, WrittenFilesReadBackAsThemselves) {
    const TuningFiles cases[] = {
        {Kind::kStandard, "", ""},
        {Kind::kTun, "/maps/just.tun", ""},
        {Kind::kScala, "/s/just7.scl", ""},
        {Kind::kScala, "/s/just7.scl", "/s/white.kbm"},
        {Kind::kScala, "/s/just7.scl", "/m/white.kbm"},
        {Kind::kScala, "", "/m/white.kbm"},
        {Kind::kScala, "C:\\s\\just7.scl", "C:\\s\\white.kbm"},
    };
    for (const TuningFiles& c : cases) {
        SCOPED_TRACE(c.path + " " + c.mapping);
        // Filled with a byte that is not zero, so a terminator the encoder left out would show in
        // what reads back.
        std::string bytes(kTuningFieldBytes, '\x55');
        ASSERT_TRUE(encodeTuningField(c, bytes.data()));
        const TuningFiles back = decodeTuningField(bytes.data());
        EXPECT_EQ(back.kind, c.kind);
        EXPECT_EQ(back.path, c.path);
        EXPECT_EQ(back.mapping, c.mapping);
        // This byte held 0x55 before, so the encoder must write to the very end even for short
        // paths.
        EXPECT_EQ(bytes.back(), '\0');
    }
}

TEST(TuningField, APairSharesItsFolderAndTooLongIsRefused) {
    const std::string folder = "/" + std::string(120, 'f') + "/";
    std::string bytes(kTuningFieldBytes, '\0');
    // One folder: written once, so 120 + 120 bytes of folders fit in 200.
    const TuningFiles pair{Kind::kScala, folder + "just7.scl", folder + "white.kbm"};
    // The scale's path and terminator take 132 bytes and "kbm:white.kbm" with its own takes 14,
    // 146 in all. With the folder written twice it would be 268.
    ASSERT_TRUE(encodeTuningField(pair, bytes.data()));
    EXPECT_EQ(std::string(bytes.data() + pair.path.size() + 1), "kbm:white.kbm");

    const std::string before = bytes;
    const TuningFiles apart{Kind::kScala, folder + "just7.scl", "/other" + folder + "white.kbm"};
    // The folders differ, so the mapping needs its whole path: 132 + 4 + 137 + 1 = 274 bytes.
    EXPECT_FALSE(encodeTuningField(apart, bytes.data()));
    // As long as the field itself, which leaves no byte for the terminator.
    const TuningFiles longTun{Kind::kTun, "/" + std::string(kTuningFieldBytes - 1, 't'), ""};
    EXPECT_FALSE(encodeTuningField(longTun, bytes.data()));
    EXPECT_EQ(bytes, before) << "a refused write leaves the field as it was";

    // The longest path that fits leaves one terminator.
    const TuningFiles longest{Kind::kTun, "/" + std::string(kTuningFieldBytes - 2, 't'), ""};
    EXPECT_TRUE(encodeTuningField(longest, bytes.data()));
}

}  // namespace
}  // namespace korvelin
