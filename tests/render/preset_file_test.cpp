// The .fxp/.fxb containers: every kind read and written back byte for byte,
// and every inconsistent size or magic refused before a plug-in sees it.
#include "host/render/preset_file.h"

#include <gtest/gtest.h>

#include "tests/render/render_support.h"

namespace korvelin::testing {
namespace {

using render::PresetFile;
using render::PresetKind;

// The top byte is 0x51, so the value stays positive when it is cast to the signed fxId and back.
constexpr std::uint32_t kId = 0x515A5242;  // 'QZRB'

// Bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, the pattern repeats only after 256 bytes,
// so lost or shifted data shows up. Size 0 gives an empty chunk.
std::vector<std::uint8_t> someChunk(std::size_t size) {
    std::vector<std::uint8_t> chunk(size);
    for (std::size_t i = 0; i < size; ++i) chunk[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return chunk;
}

TEST(PresetFile, EveryKindReadsAndWritesBackByteForByte) {
    // These values have exact binary forms, so they can be compared with ==. The -2.5 lies outside
    // 0 to 1 and must come through parsing unclamped.
    const std::vector<std::vector<float>> bank = {{0.25f, 1.0f, -2.5f}, {0.0f, 0.5f, 0.125f}};
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        PresetKind kind;
    } cases[] = {
        {"program chunk", programChunkFile(kId, 7, 41, "Bright bell", someChunk(300)),
         PresetKind::kProgramChunk},
        {"bank chunk", bankChunkFile(kId, 7, 32, 5, someChunk(1000)), PresetKind::kBankChunk},
        {"program parameters", programParameterFile(kId, 7, "Dark", {0.1f, 0.2f, 1e-9f}),
         PresetKind::kProgramParameters},
        {"bank of programs", bankParameterFile(kId, 7, 1, bank, {"one", "two"}),
         PresetKind::kBankPrograms},
        {"empty chunk", programChunkFile(kId, 7, 0, "", {}), PresetKind::kProgramChunk},
    };
    for (const auto& c : cases) {
        PresetFile preset;
        std::string error;
        ASSERT_TRUE(render::parsePreset(c.bytes, &preset, &error)) << c.what << ": " << error;
        EXPECT_EQ(preset.kind, c.kind) << c.what;
        EXPECT_EQ(static_cast<std::uint32_t>(preset.fxId), kId) << c.what;
        EXPECT_EQ(preset.fxVersion, 7) << c.what;
        // Comparing whole files also covers the size fields, names and padding that the checks
        // above do not look at.
        EXPECT_EQ(render::serializePreset(preset), c.bytes) << c.what;
    }

    PresetFile preset;
    std::string error;
    // A matching round trip does not show that values landed in the right members, so the fields
    // are now checked one by one.
    ASSERT_TRUE(
        render::parsePreset(bankParameterFile(kId, 7, 1, bank, {"one", "two"}), &preset, &error));
    ASSERT_EQ(preset.programs.size(), 2u);
    EXPECT_EQ(preset.programs[1].name, "two");
    EXPECT_EQ(preset.programs[0].parameters, bank[0]);
    EXPECT_EQ(preset.programs[1].parameters, bank[1]);
    EXPECT_EQ(preset.currentProgram, 1);
    // The same object still holds the two bank programs. Finding "Bright bell" at the front shows
    // that parsing replaces old contents instead of appending to them.
    ASSERT_TRUE(render::parsePreset(programChunkFile(kId, 7, 41, "Bright bell", someChunk(300)),
                                    &preset, &error));
    EXPECT_EQ(preset.programs.front().name, "Bright bell");
    EXPECT_EQ(preset.chunk, someChunk(300));
}

TEST(PresetFile, LongNamesAreCutToTwentySevenCharactersAndAZero) {
    PresetFile preset;
    preset.kind = PresetKind::kProgramParameters;
    preset.fxId = static_cast<std::int32_t>(kId);
    preset.programs.push_back({"A name that is far too long for the field", {0.5f}});
    const auto bytes = render::serializePreset(preset);
    // One program is a 56-byte header plus 4 bytes for each parameter. The name field fills bytes
    // 28 to 55, so 27 characters end at byte 54 and the zero sits at 55.
    ASSERT_EQ(bytes.size(), 56u + 4u);
    EXPECT_EQ(std::string(bytes.begin() + 28, bytes.begin() + 55), "A name that is far too long");
    EXPECT_EQ(bytes[55], 0);
}

TEST(PresetFile, RefusesWhatDoesNotFit) {
    // Overwrites four bytes, highest first: 100000 is 0x000186A0 and becomes 00 01 86 A0. The
    // vector comes in by value, so the valid file it starts from stays intact for the next case.
    auto withInt = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        return bytes;
    };
    // Only the length changes. The size fields inside keep their old values and so claim more than
    // is left, unless withInt then corrects them.
    auto cut = [](std::vector<std::uint8_t> bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    // 160 bytes: the 56-byte header, the chunk size at offset 56 and 100 chunk bytes. Claiming 101
    // is therefore wrong by the smallest possible amount.
    const auto program = programChunkFile(kId, 1, 41, "p", someChunk(100));
    const auto parameters = programParameterFile(kId, 1, "p", {0.5f, 0.5f});
    // A 156-byte bank header, then two records of 56 + 4 = 60 bytes. Record 1 starts at 216 and
    // its identifier is at 156 + 60 + 16 = 232. Cut to 100 bytes, the bank gets the byte size 100
    // - 8 = 92, so that the outer size agrees and the header length is what fails.
    const auto bank = bankParameterFile(kId, 1, 0, {{0.5f}, {0.25f}}, {"a", "b"});
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "no CcnK header"},
        {"other magic", Bytes().text("RIFF").u32(4).text("WAVE").get(), "no CcnK header"},
        {"unknown kind", withInt(program, 8, 0x46784378), "unknown preset type 'FxCx'"},
        {"byte size beyond the file", withInt(program, 4, 100000), "claims 100000 bytes"},
        {"negative byte size", withInt(program, 4, 0xFFFFFFF0), "claims -16 bytes"},
        {"chunk size beyond the file", withInt(program, 56, 101), "chunk claims 101 bytes"},
        {"negative chunk size", withInt(program, 56, 0x80000000), "chunk claims -2147483648"},
        {"truncated chunk file", cut(program, 150), "claims"},
        {"program header cut", Bytes().text("CcnK").u32(12).text("FPCh").u32(1).u32(kId).get(),
         "program header is cut short"},
        {"bank header cut", withInt(cut(bank, 100), 4, 92), "bank header is cut short"},
        {"more parameters than bytes", withInt(parameters, 24, 3), "3 parameters does not fit"},
        {"bank with fewer records than declared", withInt(bank, 24, 3),
         "declares 3 programs but holds 2"},
        {"bank record of another plug-in", withInt(bank, 156 + 16 + 60, 0x41424344),
         "program 1 of the bank is for another plug-in ('ABCD')"},
        {"bank record that is not FxCk", withInt(bank, 156 + 8, 0x46504368),
         "program 0 of the bank: a bank record is not a parameter program"},
    };
    for (const auto& c : cases) {
        PresetFile preset;
        std::string error;
        EXPECT_FALSE(render::parsePreset(c.bytes, &preset, &error)) << c.what;
        // The reason is matched as part of the message, so a file refused on some other ground
        // fails here.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace
}  // namespace korvelin::testing
