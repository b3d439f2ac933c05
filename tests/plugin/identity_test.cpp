// The plug-in as a host first meets it: entry, descriptor, identity, capabilities,
// pins and parameter texts.
#include "tests/plugin/plugin_fixture.h"

namespace korvelin::testing {
namespace {

using vst2::AEffect;

// The load goes straight through host::Plugin::load because this case needs its own options. A
// null result is the pass here: a host that answers the version question with 0 is given no effect
// at all.
TEST(Entry, HostAnsweringVersionZeroGetsNoEffect) {
    host::LoadOptions options;
    options.versionAnswer = 0;
    std::string error;
    auto plugin = host::Plugin::load(KORVELIN_PLUGIN_PATH, &error, options);
    EXPECT_EQ(plugin, nullptr);
}

TEST(Entry, DescriptorAndConstructionCalls) {
    auto plugin = loadPlugin();
    // ASSERT rather than EXPECT ends the test when loading fails, since the next statement
    // dereferences the pointer. The other tests that call loadPlugin() guard it the same way.
    ASSERT_NE(plugin, nullptr);
    const AEffect* e = plugin->effect();
    EXPECT_EQ(e->magic, vst2::kEffectMagic);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numPrograms, 32);
    EXPECT_EQ(e->numParams, 41);
    // 49 is 1 + 16 + 32, one bit for each feature named. The bit for double-precision processing
    // is not among them, which agrees with the null processDoubleReplacing expected below.
    EXPECT_EQ(e->flags, 49);             // has an editor, can replace, program chunks
    EXPECT_EQ(e->uniqueID, 0x515A5242);  // 'QZRB'
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_EQ(e->processDoubleReplacing, nullptr);
    EXPECT_EQ(plugin->getProgram(), 0);
    // Construction asks for idle calls, and nothing else reaches the host but the version.
    const auto idle = plugin->callsWithOpcode(vst2::audioMasterNeedIdle);
    // No clearCalls() runs before this, so the log still holds what was recorded during
    // construction. Clearing it first would lose the one idle request counted here.
    EXPECT_EQ(idle.size(), 1u);
    EXPECT_TRUE(plugin->callsWithOpcode(vst2::audioMasterAutomate).empty());
}

TEST(Identity, NamesAndVersions) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->effectName(), "Korvelin Comb Resonator");
    EXPECT_EQ(plugin->productString(), "Korvelin");
    EXPECT_EQ(plugin->vendorString(), "Korvelin Audio");
    EXPECT_EQ(plugin->vendorVersion(), 1);
    EXPECT_EQ(plugin->vstVersion(), 2300);
}

TEST(Identity, CanDoAnswersExactlyTwoTexts) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    // Matching is on the whole text and respects case: an added X, a trailing space or all lower
    // case turns a 1 into -1. In VST 2, -1 is a definite no, while 0 would mean "don't know".
    const struct {
        const char* text;
        vst2::intptr answer;
    } cases[] = {
        {"receiveVstEvents", 1},
        {"receiveVstMidiEvent", 1},
        {"", -1},
        {"receiveVstEventsX", -1},
        {"receivevstevents", -1},
        {"sendVstEvents", -1},
        {"receiveVstMidiEvent ", -1},
        {"bypass", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(plugin->canDo(c.text), c.answer) << c.text;
}

TEST(Identity, OutputPinsOnlyForTwoOutputs) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    for (int index = 0; index < 2; ++index) {
        vst2::VstPinProperties pin;
        // The fill gives every byte a known value, so a field the plug-in leaves alone still reads
        // 0x5A in each byte, as arrangementType does below.
        std::memset(&pin, 0x5A, sizeof pin);
        ASSERT_EQ(plugin->dispatch(vst2::effGetOutputProperties, index, 0, &pin), 1);
        EXPECT_STREQ(pin.label, index == 0 ? "Korvelin 1" : "Korvelin 2");
        // 3 is 1 + 2, the VST 2 pin bits for active and stereo.
        EXPECT_EQ(pin.flags, 3);
        EXPECT_EQ(pin.arrangementType, 0x5A5A5A5A) << "fields the host passed stay";
    }
    vst2::VstPinProperties pin;
    std::memset(&pin, 0x11, sizeof pin);
    // The copy is taken after the fill and compared once the three refused calls are done. A
    // refusal must therefore return 0 and also leave every byte of the struct as it was.
    const vst2::VstPinProperties before = pin;
    EXPECT_EQ(plugin->dispatch(vst2::effGetOutputProperties, 2, 0, &pin), 0);
    EXPECT_EQ(plugin->dispatch(vst2::effGetOutputProperties, -1, 0, &pin), 0);
    EXPECT_EQ(plugin->dispatch(vst2::effGetInputProperties, 0, 0, &pin), 0);
    EXPECT_EQ(std::memcmp(&pin, &before, sizeof pin), 0);
    EXPECT_EQ(plugin->dispatch(vst2::effGetOutputProperties, 0, 0, nullptr), 0);
}

// Each parameter's name and unit are the table's; the value is shown in that
// unit, the number as the display and the unit as the label.
TEST(Parameters, TextsForEveryIndex) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    for (int i = 0; i < 41; ++i) {
        EXPECT_EQ(plugin->parameterName(i), kGlobalParameters[i].name) << i;
    }
    // The two sample rows show the scaling: 0.1 × 44100 = 4410 and 0.05 × 44100 = 2205. The mix
    // row is value × 100. Whole numbers appear without a decimal point, so 1.0 reads "1".
    const struct {
        int index;
        float value;
        const char* display;
        const char* label;
    } texts[] = {
        {5, 0.5f, "0.5", ""},
        {5, 1.0f, "1", ""},
        {5, 0.0f, "0", ""},
        // A value outside 0..1, which VST 2 stores as it comes, is shown as it stands.
        {5, -0.25f, "-0.25", ""},
        {5, 2.5f, "2.5", ""},
        {kPortamento, 0.1f, "4410", "samples"},
        {kFeedbackDecay, 0.05f, "2205", "samples"},
        {kMix, 0.5f, "50", "% wet"},
        {kFeedbackLevel, 0.5f, "0.25", "gain"},
        {kFeedbackDistortion, 0.5f, "2.5", "drive"},
        {kVolume, 1.0f, "1", "gain"},
        {kFeedbackCutoff, 0.3f, "0.3", ""},
    };
    for (const auto& t : texts) {
        // Each row sets its value just before reading the text, because the display follows the
        // live value and the rows for index 5 overwrite one another.
        plugin->setParameter(t.index, t.value);
        EXPECT_EQ(plugin->parameterDisplay(t.index), t.display) << t.index << " " << t.value;
        EXPECT_EQ(plugin->parameterLabel(t.index), t.label) << t.index;
    }
    // A huge value is cut to fit the host's buffer: at most 23 characters and the zero.
    plugin->setParameter(kPortamento, 1e30f);
    // Scaled like the 0.1 row, 1e30 comes to about 4.4e34, which is 35 digits when written out.
    // Only the length is checked, not the text.
    EXPECT_LE(plugin->parameterDisplay(kPortamento).size(), 23u);
    // Indices beyond the 41 parameters give empty texts and read 0.
    EXPECT_EQ(plugin->parameterName(41), "");
    EXPECT_EQ(plugin->parameterDisplay(-1), "");
    EXPECT_EQ(plugin->parameterLabel(41), "");
    EXPECT_EQ(plugin->getParameter(41), 0.0f);
    EXPECT_EQ(plugin->getParameter(-7), 0.0f);
}

TEST(Parameters, DefaultsOfProgramZeroAreLive) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    // These comparisons are exact, without tolerance, so a default that is off in its last bit
    // fails.
    const struct {
        int index;
        float value;
    } defaults[] = {{1, 0.0f},  {4, 0.95f}, {7, 0.01144f}, {10, 1.0f}, {18, 0.1f},  {19, 0.5f},
                    {20, 0.5f}, {21, 0.3f}, {22, 0.1f},    {23, 0.0f}, {24, 0.05f}, {25, 0.02f},
                    {26, 0.1f}, {27, 1.0f}, {28, 1.0f},    {29, 0.0f}, {40, 0.0f}};
    for (const auto& d : defaults) EXPECT_EQ(plugin->getParameter(d.index), d.value) << d.index;
    // Index 9 is checked by its bit pattern, which needs no decimal literal. memcpy reads the
    // float's bytes without breaking the aliasing rules.
    std::uint32_t bits;
    const float p9 = plugin->getParameter(9);
    std::memcpy(&bits, &p9, 4);
    EXPECT_EQ(bits, 0x3D72830Au);
}

TEST(Parameters, SetStoresInLiveValueAndCurrentProgram) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setProgram(3);
    // Every index gets a different value, 0.25 up to 40.25, so a write that lands in the wrong
    // slot shows up. Program 3 must be selected first, as these writes go to the current program.
    for (int i = 0; i < 41; ++i) plugin->setParameter(i, 0.25f + i);
    plugin->setParameter(kFeedbackLevel, 2.5f);  // not clamped
    Chunk bank(plugin->getChunk(false));
    for (int i = 0; i < 41; ++i) {
        // Index 18 is kFeedbackLevel: the loop gave it 18.25, then the later write replaced that
        // with 2.5.
        const float expected = i == 18 ? 2.5f : 0.25f + i;
        EXPECT_EQ(plugin->getParameter(i), expected) << i;
        EXPECT_EQ(bank.global(i, 3), expected) << i;
        EXPECT_NE(bank.global(i, 0), expected) << "program 0 untouched, " << i;
    }
}

TEST(Parameters, OutOfRangeIndicesTouchNothing) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    // Comparing whole bank chunks catches a stray write in any program, not just in the live
    // values.
    const auto before = plugin->getChunk(false);
    for (int index : {-1, 41, 42, 44, 1000, -100000}) plugin->setParameter(index, 0.75f);
    plugin->setParameter(43, 0.5f);  // not a tuning command value
    EXPECT_EQ(plugin->getChunk(false), before);
}

TEST(Parameters, TuningReloadResetsOnlyEditorPage) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setParameter(kEditorPage, 0.6f);
    plugin->setParameter(kFeedbackDistortion, 0.9f);
    // Index 43 is no parameter but a command slot, and -1 triggers the reload. Both parameters
    // were moved beforehand so that a reset of one and the survival of the other can be seen.
    plugin->setParameter(43, -1.0f);
    EXPECT_EQ(plugin->getParameter(kEditorPage), 0.0f);
    EXPECT_EQ(plugin->getParameter(kFeedbackDistortion), 0.9f);
    Chunk bank(plugin->getChunk(false));
    EXPECT_EQ(bank.global(1), 0.0f);
}

TEST(Dispatcher, NullPointersAndUnknownOpcodesAreRefused) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    // The value argument is nonzero, so effSetChunk, which takes it as a byte count, is not simply
    // being handed an empty chunk.
    for (vst2::int32 op : {vst2::effGetChunk, vst2::effSetChunk, vst2::effProcessEvents,
                           vst2::effGetEffectName, vst2::effGetParamName, vst2::effCanDo,
                           vst2::effGetProgramNameIndexed, vst2::effEditGetRect}) {
        EXPECT_EQ(plugin->dispatch(op, 0, 7076, nullptr), 0) << op;
    }
    EXPECT_EQ(plugin->dispatch(9999), 0);
}

}  // namespace
}  // namespace korvelin::testing
