// Programs, the bank and their chunks, byte for byte at the record layout.
#include <cstdint>

#include "tests/plugin/plugin_fixture.h"

namespace korvelin::testing {
namespace {

// The bank is read before any program is selected, edited or loaded, so what it holds is what a
// new instance starts with. Record 0 is checked field by field, and the byte comparison with it
// carries those checks over to the other 31 records.
TEST(Programs, DefaultBankChunkByteForByte) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    Chunk bank(plugin->getChunk(false));
    // This must stop the test on failure, because the typed reads of Chunk do no bounds check: 32
    // records of 7076 bytes make the 226432 that the loops below rely on.
    ASSERT_EQ(bank.size(), kBankSize);

    // Every record is the same new program, apart from pitch values that only
    // the current program's tuning reload rewrites (with the same values).
    for (int p = 0; p < 32; ++p) {
        EXPECT_EQ(bank.programName(p), "Init") << p;
        EXPECT_EQ(bank.tuningPath(p), "") << p;
        EXPECT_EQ(
            std::memcmp(bank.bytes().data() + p * kRecordSize, bank.bytes().data(), kRecordSize), 0)
            << "record " << p << " differs from record 0";
    }
    // These four keys pin both ends of the range that sounds by default: 21 and 49 are the keys
    // just inside it, 20 and 50 the ones just outside.
    EXPECT_EQ(bank.key(21, kLevel), 1.0f);
    EXPECT_EQ(bank.key(49, kLevel), 1.0f);
    EXPECT_EQ(bank.key(20, kLevel), 0.0f);
    EXPECT_EQ(bank.key(50, kLevel), 0.0f);
    EXPECT_FLOAT_EQ(bank.key(0, kLfoRate), 0.15f);
    EXPECT_FLOAT_EQ(bank.key(87, kLfoRate), 0.324f);
    // Key 57 stands at 440 Hz, so its pitch value is ln(440 / 12) / ln(682) = 0.55201 and its
    // delay is 44100 / 440 = 100.227 samples. Key 0, at 16.35 Hz, gives 2696.98 samples in the
    // same way. No sample rate has been set here, so the delays also pin 44100 Hz as the rate at
    // the start.
    EXPECT_NEAR(bank.key(57, kPitch), 0.55201, 1e-5);
    EXPECT_NEAR(bank.key(57, kDelayLength), 100.227, 1e-3);
    EXPECT_NEAR(bank.key(0, kPitch), 0.04742, 1e-5);
    EXPECT_NEAR(bank.key(0, kDelayLength), 2696.98, 1e-2);
    EXPECT_NEAR(bank.key(87, kPitch), 0.81758, 1e-5);

    // Slots whose default is the same for every key. Pitch, delay length, level and LFO rate
    // differ between keys and are checked apart from this table.
    const struct {
        int slot;
        float value;
    } keyDefaults[] = {{kDecay, 0.96f},
                       {kBrightness, 0.85f},
                       {kLfoToPan, 0.1f},
                       {kPan, 0.5f},
                       {kLfoToBrightness, 0.0f},
                       {kEnvAttack, 0.4f},
                       {kEnvDecay, 0.4f},
                       {kEnvSustain, 0.7f},
                       {kEnvRelease, 0.5f},
                       {kEnvToLevel, 0.5f},
                       {9, 0.0f},
                       {10, 0.0f},
                       {12, 0.0f},
                       {14, 0.0f},
                       {17, 0.0f}};
    for (int k = 0; k < 88; ++k) {
        for (const auto& d : keyDefaults) {
            EXPECT_EQ(bank.key(k, d.slot), d.value) << "key " << k << " slot " << d.slot;
        }
        // Pitch is stored on a logarithmic scale on which 0 means 12 Hz and 1 means 12 × 682 =
        // 8184 Hz. Key 87, at about 2489 Hz, comes to 0.81758.
        EXPECT_NEAR(bank.key(k, kPitch), std::log(standardFrequency(k) / 12.0) / std::log(682.0),
                    1e-6);
    }
    // Globals without a default, and the bytes after each text's zero, are zeros.
    for (int i : {2, 11, 14, 16, 17, 29, 35, 40}) EXPECT_EQ(bank.global(i), 0.0f) << i;
    // "Init" takes four bytes, so the scan begins at its terminating zero. It runs through the
    // rest of the 24-byte name and the 200-byte path, which ends exactly at the record's end: 6876
    // + 200 = 7076.
    for (std::size_t b = kNameOffset + 4; b < kRecordSize; ++b) {
        ASSERT_EQ(bank.bytes()[b], 0) << "byte " << b;
    }
}

// Addresses are compared, not contents: a program chunk has to be a window into the bank's own
// memory that moves with the current program. For program 5 it begins 5 × 7076 = 35380 bytes in.
TEST(Programs, ChunkSizesAndAddresses) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    vst2::intptr programSize = 0;
    vst2::intptr bankSize = 0;
    const void* program = plugin->chunkAddress(true, &programSize);
    const void* bank = plugin->chunkAddress(false, &bankSize);
    EXPECT_EQ(programSize, 7076);
    EXPECT_EQ(bankSize, 226432);
    EXPECT_EQ(program, bank) << "program 0 is the first record of the bank";
    plugin->setProgram(5);
    EXPECT_EQ(plugin->chunkAddress(true), static_cast<const std::uint8_t*>(bank) + 5 * kRecordSize);
    EXPECT_EQ(plugin->chunkAddress(false), bank) << "no copy is made";
}

// The sizes lie one byte either side of both valid ones, and each valid size is also tried with
// the other kind of chunk: 7076 as a bank, 226432 as a program.
TEST(Programs, SetChunkRefusesEveryOtherSize) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setParameter(kFeedbackDistortion, 0.77f);
    const auto before = plugin->getChunk(false);
    // The buffer is as long as the largest size tried, so the stated length never exceeds the
    // memory behind it. Its 0xAB filling would show up in the bank if a refused call copied any of
    // it.
    std::vector<std::uint8_t> noise(300000, 0xAB);
    const struct {
        std::size_t size;
        bool preset;
    } refused[] = {{0, true},       {7075, true},   {7077, true}, {7076, false},  {226431, false},
                   {226433, false}, {226432, true}, {1, false},   {300000, false}};
    for (const auto& r : refused) {
        EXPECT_EQ(plugin->setChunk(noise.data(), r.size, r.preset), 0) << r.size;
    }
    // Raw dispatcher calls, with index 1 for a program and 0 for the bank: a correct size without
    // data, then a correct size negated.
    EXPECT_EQ(plugin->dispatch(vst2::effSetChunk, 1, 7076, nullptr), 0);
    EXPECT_EQ(plugin->dispatch(vst2::effSetChunk, 0, -226432, noise.data()), 0);
    EXPECT_EQ(plugin->getChunk(false), before);
    EXPECT_EQ(plugin->getParameter(kFeedbackDistortion), 0.77f);
}

// A program chunk carries no program number, so what was saved from program 3 lands in whichever
// program is current, here 5.
TEST(Programs, ProgramChunkReplacesTheCurrentProgram) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setProgram(3);
    plugin->setParameter(kFeedbackDecay, 0.42f);
    plugin->setProgramName("Three");
    const auto saved = plugin->getChunk(true);
    ASSERT_EQ(saved.size(), kRecordSize);

    plugin->setProgram(5);
    // The page is moved off 0 first, so that reading 0 after the load proves that the load changed
    // it.
    plugin->setParameter(kEditorPage, 0.8f);
    EXPECT_EQ(plugin->setChunk(saved, true), 1);
    EXPECT_EQ(plugin->getProgram(), 5);
    EXPECT_EQ(plugin->programName(), "Three");
    EXPECT_EQ(plugin->getParameter(kFeedbackDecay), 0.42f);
    EXPECT_EQ(plugin->getParameter(kEditorPage), 0.0f) << "the tuning reload shows the pitch page";
    Chunk bank(plugin->getChunk(false));
    EXPECT_EQ(bank.programName(5), "Three");
    EXPECT_EQ(bank.programName(3), "Three");
    EXPECT_EQ(bank.programName(4), "Init");
}

// Each program gets its own name and one value among parameters 0 to 28; programs 29 to 31 wrap
// round to parameters 0 to 2. The second value goes to parameters 30 to 40, which loading a bank
// must not bring to life.
TEST(Programs, BankChunkRoundTripsIntoAFreshInstance) {
    auto first = loadPlugin();
    ASSERT_NE(first, nullptr);
    for (int p = 0; p < 32; ++p) {
        first->setProgram(p);
        first->setProgramName("P" + std::to_string(p));
        first->setParameter(p % 29, 0.01f * p);
        first->setParameter(30 + p % 11, -0.5f * p);
    }
    first->setProgram(7);
    const auto bank = first->getChunk(false);

    auto second = loadPlugin();
    ASSERT_NE(second, nullptr);
    // The bank is just its 32 records and does not say which program was current. Selecting 7
    // beforehand means that the load itself has to apply that program's values, with no later
    // selection to do it.
    second->setProgram(7);
    EXPECT_EQ(second->setChunk(bank, false), 1);
    EXPECT_EQ(second->getProgram(), 7);
    EXPECT_EQ(second->getChunk(false), bank);
    EXPECT_EQ(second->programName(), "P7");
    // Parameters 0 to 28 follow the program; 29 to 40 keep their live values.
    EXPECT_EQ(second->getParameter(7), 0.07f);
    // This is parameter 37, which programs 7, 18 and 29 set in the first instance, leaving it at
    // -14.5 there. The second instance never had it set and still reads 0.
    EXPECT_EQ(second->getParameter(30 + 7 % 11), 0.0f);
}

TEST(Programs, ChunkPitchesYieldToTheTuningMap) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    Chunk program(plugin->getChunk(true));
    const float tuned = program.key(40, kPitch);
    // 0.9 would be about 4262 Hz, far from the 165 Hz or so of key 40, so a pitch taken from the
    // chunk could not pass for the tuned one.
    program.setAllKeys(kPitch, 0.9f);
    ASSERT_EQ(plugin->setChunk(program.bytes(), true), 1);
    Chunk after(plugin->getChunk(true));
    EXPECT_EQ(after.key(40, kPitch), tuned);
}

TEST(Programs, NamesAndIndexedNames) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->programName(), "Init");
    plugin->setProgramName("abcdefghijklmnopqrstuvwxyz0123");  // 30 characters
    // The field has 24 bytes and the last is kept for the zero, so 23 characters remain, "a" to
    // "w".
    EXPECT_EQ(plugin->programName(), "abcdefghijklmnopqrstuvw");
    std::string name;
    EXPECT_TRUE(plugin->programNameIndexed(0, &name));
    EXPECT_EQ(name, "abcdefghijklmnopqrstuvw");
    EXPECT_TRUE(plugin->programNameIndexed(31, &name));
    EXPECT_EQ(name, "Init");
    for (int index : {32, -1, 1000}) {
        name = "unchanged";
        EXPECT_FALSE(plugin->programNameIndexed(index, &name)) << index;
    }
    // A name field holding no zero reads as if its last byte were zero.
    Chunk program(plugin->getChunk(true));
    // The path behind the name is empty and begins with a zero, so a read that ran past the field
    // would give 24 characters instead of the expected 23.
    std::memset(program.bytes().data() + kNameOffset, 'x', 24);
    ASSERT_EQ(plugin->setChunk(program.bytes(), true), 1);
    EXPECT_EQ(plugin->programName(), std::string(23, 'x'));
}

// Hosts pre-fill a fallback text where they ask for one. What each call leaves in such a
// buffer: a refusal leaves it as it was, a text is cut to fit with the rest as it was, and
// the parameter texts of indices outside 0 to 40 stay the empty text they always were.
TEST(Programs, TextCallsWriteOnlyWhatTheyGive) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setProgramName(std::string(30, 'n'));
    // A text and its terminating zero, as written into the buffer.
    const auto z = [](const std::string& text) { return text + '\0'; };
    // The added zero counts as a character of the std::string. That keeps "", where nothing is
    // written, apart from z(""), where a single zero byte is. The answer alone cannot tell them
    // apart: the program name is written and still answers 0.
    const struct {
        const char* what;
        vst2::int32 opcode;
        vst2::int32 index;
        vst2::intptr answer;
        std::string written;  // the bytes written from the start; empty: none
    } cases[] = {
        {"indexed name -1", vst2::effGetProgramNameIndexed, -1, 0, ""},
        {"indexed name 32", vst2::effGetProgramNameIndexed, 32, 0, ""},
        {"indexed name 1000", vst2::effGetProgramNameIndexed, 1000, 0, ""},
        {"indexed name of the lowest int", vst2::effGetProgramNameIndexed, INT32_MIN, 0, ""},
        {"indexed name 0", vst2::effGetProgramNameIndexed, 0, 1, z(std::string(23, 'n'))},
        {"indexed name 31", vst2::effGetProgramNameIndexed, 31, 1, z("Init")},
        {"program name", vst2::effGetProgramName, 0, 0, z(std::string(23, 'n'))},
        {"effect name", vst2::effGetEffectName, 0, 1, z("Korvelin Comb Resonator")},
        {"vendor", vst2::effGetVendorString, 0, 1, z("Korvelin Audio")},
        {"product", vst2::effGetProductString, 0, 1, z("Korvelin")},
        {"parameter name 41", vst2::effGetParamName, 41, 0, z("")},
        {"parameter display -1", vst2::effGetParamDisplay, -1, 0, z("")},
        {"parameter label 41", vst2::effGetParamLabel, 41, 0, z("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fallback holds letters only, so even one stray zero or some padding after the text
        // is noticed. For "Init" five bytes change and the buffer must go on with "F", its sixth
        // letter.
        std::string fallback(256, '\0');
        for (std::size_t i = 0; i < fallback.size(); ++i)
            fallback[i] = static_cast<char>('A' + i % 26);
        std::string buffer = fallback;
        EXPECT_EQ(plugin->dispatch(c.opcode, c.index, 0, buffer.data()), c.answer);
        EXPECT_EQ(buffer, c.written + fallback.substr(c.written.size()));
    }
}

TEST(Programs, SelectingAppliesTheProgramAndIgnoresBadNumbers) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setProgram(2);
    // The edit has to reach program 2's own record: program 4 then shows the default 0.3, and
    // coming back to 2 brings 0.66 again.
    plugin->setParameter(kFeedbackCutoff, 0.66f);
    plugin->setParameter(33, 0.33f);
    plugin->setProgram(4);
    EXPECT_EQ(plugin->getProgram(), 4);
    EXPECT_EQ(plugin->getParameter(kFeedbackCutoff), 0.3f);
    EXPECT_EQ(plugin->getParameter(33), 0.33f) << "29 to 40 are not applied";
    plugin->setProgram(2);
    EXPECT_EQ(plugin->getParameter(kFeedbackCutoff), 0.66f);
    for (int p : {32, -1, 99}) {
        plugin->setProgram(p);
        EXPECT_EQ(plugin->getProgram(), 2);
    }
}

TEST(Programs, CopyProgram) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setProgram(1);
    plugin->setProgramName("Source");
    plugin->setParameter(kFeedbackSustain, 0.123f);
    // One snapshot serves three calls: the two refused copies and the copy onto itself, which
    // succeeds, must all leave the bank's bytes alone.
    const auto before = plugin->getChunk(false);
    EXPECT_FALSE(plugin->copyProgram(32));
    EXPECT_FALSE(plugin->copyProgram(-1));
    EXPECT_TRUE(plugin->copyProgram(1));
    EXPECT_EQ(plugin->getChunk(false), before) << "copying onto itself changes nothing";

    EXPECT_TRUE(plugin->copyProgram(9));
    EXPECT_EQ(plugin->getProgram(), 1);
    Chunk bank(plugin->getChunk(false));
    // The whole record is compared, so the name, the tuning path and every key's slots must have
    // come along with the edited parameter.
    EXPECT_EQ(std::memcmp(bank.bytes().data() + 9 * kRecordSize,
                          bank.bytes().data() + 1 * kRecordSize, kRecordSize),
              0);
}

}  // namespace
}  // namespace korvelin::testing
