// State a host saves: every program and many random states come back byte for
// byte, in the same instance and in a fresh one, and a chunk of a wrong size
// leaves every byte as it was.
#include "tests/reliability/reliability_support.h"

namespace korvelin::testing {
namespace {

// Gets the state, sets it back, gets it again: the two must be the same bytes.
void expectRoundTrip(host::Plugin& plugin, bool preset, const std::string& what) {
    const auto first = plugin.getChunk(preset);
    ASSERT_EQ(plugin.setChunk(first, preset), 1) << what;
    const auto second = plugin.getChunk(preset);
    ASSERT_EQ(first.size(), second.size()) << what;
    ASSERT_TRUE(first == second) << what << ": the state changed on its way back";
}

TEST(State, EveryProgramSurvivesGetSetGet) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    std::mt19937 rng(1);
    // Make every program different first, so that a record written to the wrong place shows.
    std::vector<std::uint8_t> bank(kBankSize);
    for (int p = 0; p < 32; ++p) randomNominalProgram(rng, bank.data() + p * kRecordSize);
    ASSERT_EQ(plugin->setChunk(bank, false), 1);
    for (int p = 0; p < 32; ++p) {
        plugin->setProgram(p);
        expectRoundTrip(*plugin, true, "program " + std::to_string(p));
    }
    expectRoundTrip(*plugin, false, "bank");

    const auto saved = plugin->getChunk(false);
    auto fresh = loadPlugin();
    ASSERT_NE(fresh, nullptr);
    fresh->setProgram(31);
    ASSERT_EQ(fresh->setChunk(saved, false), 1);
    EXPECT_TRUE(fresh->getChunk(false) == saved) << "a fresh instance holds the same bank";
    for (int p : {0, 17, 31}) {
        plugin->setProgram(p);
        fresh->setProgram(p);
        for (int i = 0; i < 41; ++i) {
            const float a = plugin->getParameter(i);
            const float b = fresh->getParameter(i);
            EXPECT_EQ(std::memcmp(&a, &b, 4), 0) << "program " << p << " parameter " << i;
        }
    }
}

// Random states, nominal and arbitrary bytes alike, each set, then taken and
// given back, and carried into a fresh instance.
TEST(State, RandomStatesSurviveGetSetGetAndAFreshInstance) {
    auto plugin = loadPlugin();
    auto fresh = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_NE(fresh, nullptr);
    std::mt19937 rng(2);
    const int states = 1000 * soakFactor();
    std::vector<std::uint8_t> record(kRecordSize);
    for (int i = 0; i < states; ++i) {
        const int program = static_cast<int>(rng() % 32);
        plugin->setProgram(program);
        if (i % 2 == 0) {
            randomNominalProgram(rng, record.data());
        } else {
            randomBytesProgram(rng, record.data());
        }
        ASSERT_EQ(plugin->setChunk(record, true), 1);
        const std::string what = "state " + std::to_string(i);
        ASSERT_NO_FATAL_FAILURE(expectRoundTrip(*plugin, true, what));

        const auto taken = plugin->getChunk(true);
        fresh->setProgram(program);
        ASSERT_EQ(fresh->setChunk(taken, true), 1);
        ASSERT_TRUE(fresh->getChunk(true) == taken) << what << " in a fresh instance";
        for (int p = 0; p < 41; ++p) {
            const float a = plugin->getParameter(p);
            const float b = fresh->getParameter(p);
            ASSERT_EQ(std::memcmp(&a, &b, 4), 0) << what << " parameter " << p;
        }
    }
    expectRoundTrip(*plugin, false, "bank after random states");
}

TEST(State, ChunksOfAWrongSizeChangeNoByte) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    std::mt19937 rng(3);
    std::vector<std::uint8_t> bank(kBankSize);
    for (int p = 0; p < 32; ++p) randomNominalProgram(rng, bank.data() + p * kRecordSize);
    ASSERT_EQ(plugin->setChunk(bank, false), 1);
    plugin->setProgram(7);
    plugin->setParameter(35, 0.125f);

    const auto before = plugin->getChunk(false);
    std::vector<float> parametersBefore;
    for (int i = 0; i < 41; ++i) parametersBefore.push_back(plugin->getParameter(i));

    std::vector<std::uint8_t> noise(1 << 20);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    const std::size_t sizes[] = {0,
                                 1,
                                 kRecordSize - 1,
                                 kRecordSize + 1,
                                 kBankSize - 1,
                                 kBankSize + 1,
                                 kBankSize - kRecordSize,
                                 noise.size()};
    for (bool preset : {true, false}) {
        for (std::size_t size : sizes) {
            EXPECT_EQ(plugin->setChunk(noise.data(), size, preset), 0)
                << size << " bytes, preset " << preset;
        }
    }
    // Right sizes for the other kind of chunk are wrong sizes too.
    EXPECT_EQ(plugin->setChunk(noise.data(), kRecordSize, false), 0);
    EXPECT_EQ(plugin->setChunk(noise.data(), kBankSize, true), 0);

    EXPECT_TRUE(plugin->getChunk(false) == before) << "a refused chunk changed the bank";
    EXPECT_EQ(plugin->getProgram(), 7);
    for (int i = 0; i < 41; ++i) {
        const float now = plugin->getParameter(i);
        EXPECT_EQ(std::memcmp(&now, &parametersBefore[i], 4), 0) << "parameter " << i;
    }
}

}  // namespace
}  // namespace korvelin::testing
