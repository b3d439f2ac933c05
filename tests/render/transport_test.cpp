// The transport a plug-in sees through audioMasterGetTime: the tempo map's
// arithmetic, and the time info a recording test plug-in gets at every block
// when the host library plays a MIDI file's tempo and meter changes.
#include "host/transport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "host/plugin_host.h"
#include "host/render/midi_file.h"
#include "host/render/transport.h"
#include "tests/render/render_support.h"

namespace korvelin::testing {
namespace {

// The map every test here plays: 120 quarter notes a minute in 4/4; at
// quarter 8 (4 s) 60 a minute in 3/4; at quarter 12 (8 s) 180 a minute
// (333333 microseconds, as a MIDI file holds it); at quarter 14, 7/8.
constexpr double kFastMicros = 333333.0;

// Worked out by hand, apart from TempoMap, so that the two can be held against each other. 120 a
// minute is 2 quarters a second, which gives quarter 8 at 4 s; one a second then gives quarter 12
// at 8 s; after that it is 1000000 / 333333, a touch over 3 a second.
double expectedQuarter(double seconds) {
    if (seconds < 4.0) return 2.0 * seconds;
    if (seconds < 8.0) return 8.0 + (seconds - 4.0);
    return 12.0 + (seconds - 8.0) * 1.0e6 / kFastMicros;
}

// A change counts from its own quarter on: exactly 8 is already 60 a minute. The last tempo is
// 180.00018, not 180, because the file holds whole microseconds.
double expectedTempo(double quarter) {
    return quarter < 8.0 ? 120.0 : quarter < 12.0 ? 60.0 : 60.0e6 / kFastMicros;
}

struct Meter {
    int numerator, denominator;
};
// The meter changes at 8 and 14 but the tempo at 8 and 12, so from 12 to 14 the new tempo runs
// with the old 3/4.
Meter expectedMeter(double quarter) {
    return quarter < 8.0 ? Meter{4, 4} : quarter < 14.0 ? Meter{3, 4} : Meter{7, 8};
}

// Bars are counted from the last meter change, and their length in quarters is the numerator times
// 4 over the denominator, 3.5 for 7/8. Quarter 18 is 4 past 14, so one whole bar fits and the bar
// starts at 17.5. The 1e-9 keeps a position that rounding put just below a bar line in the bar
// that begins there.
double expectedBarStart(double quarter) {
    const double start = quarter < 8.0 ? 0.0 : quarter < 14.0 ? 8.0 : 14.0;
    const double length = quarter < 8.0 ? 4.0 : quarter < 14.0 ? 3.0 : 3.5;
    return start + std::floor((quarter - start) / length + 1e-9) * length;
}

std::vector<std::uint8_t> tempoAndMeterFile() {
    // The tempo event carries microseconds a quarter in three bytes, highest first; the casts keep
    // the low eight bits of each shift, so 500000 becomes 07 A1 20.
    auto tempo = [](std::uint32_t micros) {
        return std::vector<std::uint8_t>{0xFF,
                                         0x51,
                                         3,
                                         static_cast<std::uint8_t>(micros >> 16),
                                         static_cast<std::uint8_t>(micros >> 8),
                                         static_cast<std::uint8_t>(micros)};
    };
    // The denominator is stored as a power of two: 2 stands for 4 and 3 for 8.
    auto meter = [](unsigned numerator, unsigned power) {
        return std::vector<std::uint8_t>{
            0xFF, 0x58, 4, static_cast<std::uint8_t>(numerator), static_cast<std::uint8_t>(power),
            24,   8};
    };
    // The conductor track holds the tempos; the meters are in a second track,
    // so that the map is merged from both.
    const auto conductor = Bytes()
                               .varLength(0)
                               .raw(tempo(500000))
                               .varLength(8 * 480)
                               .raw(tempo(1000000))
                               .varLength(4 * 480)
                               .raw(tempo(static_cast<std::uint32_t>(kFastMicros)))
                               .varLength(8 * 480)
                               .u8({0xFF, 0x2F, 0})
                               .get();
    // Each varLength is the distance from the event before, not from the start, at 480 ticks a
    // quarter. The meters thus fall at quarters 0, 8 and 8 + 6 = 14; in the conductor track the
    // tempos fall at 0, 8 and 8 + 4 = 12.
    const auto meters = Bytes()
                            .varLength(0)
                            .raw(meter(4, 2))
                            .varLength(8 * 480)
                            .raw(meter(3, 2))
                            .varLength(6 * 480)
                            .raw(meter(7, 3))
                            .varLength(0)
                            .u8({0x90, 60, 100})
                            .varLength(0)
                            .u8({0xFF, 0x2F, 0})
                            .get();
    return midiFile(1, 480, {conductor, meters});
}

// Goes through the real parser, so the tests that use it cover the way from the file's bytes to
// the map. The MidiFile ends with this function, so the map must not refer to it.
host::TempoMap fileTempoMap(const render::TimeSettings& settings = {}) {
    render::MidiFile file;
    std::string error;
    // EXPECT and not ASSERT, since an ASSERT needs a function that returns void.
    EXPECT_TRUE(render::parseMidiFile(tempoAndMeterFile(), &file, &error)) << error;
    return render::renderTempoMap(&file, settings);
}

TEST(TempoMap, QuartersTemposMetersAndBarLinesThroughEveryChange) {
    const host::TempoMap map = fileTempoMap();
    struct Case {
        double seconds;
        double quarter;
    };
    // Times on each tempo change, just before it and between changes. 8.5 s has the fast tempo
    // with the old 3/4, and 8.7 s lies just past the change to 7/8 at quarter 14.
    const Case cases[] = {{0.0, 0.0},   {1.25, 2.5},  {3.99, 7.98}, {4.0, 8.0},  {5.5, 9.5},
                          {7.9, 11.9},  {8.0, 12.0},  {8.5, 13.5},  {8.7, 14.1}, {9.0, 15.0},
                          {10.0, 18.0}, {11.0, 21.0}, {20.0, 48.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const double quarter = map.quarterAtSecond(c.seconds);
        EXPECT_NEAR(quarter, expectedQuarter(c.seconds), 1e-9);
        // The quarters in the table are round figures for exactly 180 a minute. With 333333
        // microseconds the map gives 48.000036 at 20 s, hence the wider tolerance here than
        // against expectedQuarter.
        EXPECT_NEAR(quarter, c.quarter, 1e-4);
        // The way back has to undo the way there, across the changes as well.
        EXPECT_NEAR(map.secondAtQuarter(quarter), c.seconds, 1e-9);
        EXPECT_DOUBLE_EQ(map.tempoAt(quarter), expectedTempo(quarter));
        EXPECT_EQ(map.meterAt(quarter).numerator, expectedMeter(quarter).numerator);
        EXPECT_EQ(map.meterAt(quarter).denominator, expectedMeter(quarter).denominator);
        EXPECT_NEAR(map.barStartAt(quarter), expectedBarStart(quarter), 1e-9);
    }
    // Bar lines themselves, where rounding would put a position in the bar before.
    EXPECT_DOUBLE_EQ(map.barStartAt(11.0), 11.0);
    EXPECT_DOUBLE_EQ(map.barStartAt(17.5), 17.5);
    // 21 is 14 plus two bars of 3.5. The trip to seconds and back may bring it out a hair low, and
    // it must still count as the start of its own bar.
    EXPECT_DOUBLE_EQ(map.barStartAt(map.quarterAtSecond(map.secondAtQuarter(21.0))), 21.0);
}

TEST(TempoMap, CommandLineTempoAndMeterAndTheirPlaceBesideAFile) {
    // Without a file the settings hold throughout.
    const host::TempoMap steady = render::renderTempoMap(nullptr, {90.0, 6, 8});
    // 90 a minute is 1.5 quarters a second, so 2 s make 3.
    EXPECT_DOUBLE_EQ(steady.quarterAtSecond(2.0), 3.0);
    EXPECT_DOUBLE_EQ(steady.tempoAt(100.0), 90.0);
    EXPECT_DOUBLE_EQ(steady.barStartAt(7.0), 6.0);  // bars of three quarters
    // A file without a time signature at its start keeps the given meter until its first one.
    render::MidiFile late;
    late.ticksPerQuarter = 100;
    late.meters = {{400, 5, 4}};
    // A tempo of 0 means none was given, so the file's tempo holds; the 3/4 fills the stretch
    // before the file's first signature.
    const host::TempoMap map = render::renderTempoMap(&late, {0.0, 3, 4});
    EXPECT_EQ(map.meterAt(3.9).numerator, 3);
    EXPECT_DOUBLE_EQ(map.barStartAt(3.9), 3.0);
    // Tick 400 at 100 a quarter is quarter 4. The signature starts a new bar there and cuts the
    // 3/4 bar begun at 3 short; bars of five then start at 4 and 9, so 9.5 lies in the one at 9.
    EXPECT_EQ(map.meterAt(4.0).numerator, 5);
    EXPECT_DOUBLE_EQ(map.barStartAt(9.5), 9.0);
    EXPECT_DOUBLE_EQ(map.tempoAt(1.0), 120.0);  // the file's default tempo
    // A time-code file: the tempo is the given one, a signature falls at its time.
    render::MidiFile timecode;
    timecode.framesPerSecond = 25;
    timecode.ticksPerFrame = 40;  // 1000 ticks a second
    timecode.meters = {{2000, 3, 4}};
    // Here the meter is the part not given: its zeros lead to 4/4 until the file's signature.
    const host::TempoMap clocked = render::renderTempoMap(&timecode, {150.0, 0, 0});
    EXPECT_DOUBLE_EQ(clocked.tempoAt(0.0), 150.0);
    // Tick 2000 is 2 s, and 150 a minute is 2.5 quarters a second, so the signature falls at
    // quarter 5. The map has to turn the file's time into quarters with the given tempo.
    EXPECT_EQ(clocked.meterAt(4.99).numerator, 4);
    EXPECT_EQ(clocked.meterAt(5.0).numerator, 3);  // 2 s at 150 a minute
}

TEST(TempoMap, MeterTexts) {
    struct Case {
        const char* text;
        bool good;
        int numerator, denominator;
    };
    // Good denominators are powers of two from 1 to 64, so 6, 0 and 128 are refused. The rest are
    // a numerator of zero, one of three digits, a sign, a missing half and text left over at the
    // end.
    const Case cases[] = {{"4/4", true, 4, 4},   {"7/8", true, 7, 8},   {"12/16", true, 12, 16},
                          {"1/1", true, 1, 1},   {"3/64", true, 3, 64}, {"3/6", false, 0, 0},
                          {"0/4", false, 0, 0},  {"4/0", false, 0, 0},  {"4/128", false, 0, 0},
                          {"4", false, 0, 0},    {"/4", false, 0, 0},   {"4/", false, 0, 0},
                          {"-3/4", false, 0, 0}, {"3/4x", false, 0, 0}, {"100/4", false, 0, 0}};
    for (const Case& c : cases) {
        // Set back for each case, so that a value left by the case before cannot pass for this
        // one's result.
        int n = 0, d = 0;
        EXPECT_EQ(render::parseMeter(c.text, &n, &d), c.good) << c.text;
        if (c.good) {
            EXPECT_EQ(n, c.numerator) << c.text;
            EXPECT_EQ(d, c.denominator) << c.text;
        }
    }
}

// One line of the test plug-in's record.
struct Seen {
    int frames = 0;
    int flags = 0;
    double samplePos = 0, sampleRate = 0, nanoSeconds = 0, ppq = 0, tempo = 0, barStart = 0;
    int numerator = 0, denominator = 0, smpteOffset = 0, smpteRate = 0, toClock = 0;
};

// Reads the whole file each time, so the result covers every block since the log was begun. A line
// that does not parse fails the test but is still added, which keeps index and block number in
// step. A missing file gives an empty list.
std::vector<Seen> readRecord(const std::string& path) {
    std::vector<Seen> seen;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Seen s;
        fields >> s.frames >> s.flags >> s.samplePos >> s.sampleRate >> s.nanoSeconds >> s.ppq >>
            s.tempo >> s.barStart >> s.numerator >> s.denominator >> s.smpteOffset >> s.smpteRate >>
            s.toClock;
        EXPECT_FALSE(fields.fail()) << line;
        seen.push_back(s);
    }
    return seen;
}

// Plug-in and test share one process, so the environment variables set here are what the plug-in
// reads at its next block. Each test logs to a folder of its own, and TearDown clears the
// variables so that later tests do not inherit them.
class TimeInfoPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KORVELIN_TIME_LOG", folder_.path("time.log").c_str(), 1);
        // A mask left in the environment would cut down the fields the plug-in asks for.
        unsetenv("KORVELIN_TIME_MASK");
        std::string error;
        plugin_ = host::Plugin::load(TIME_INFO_PLUGIN_PATH, &error);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use plugin_
        // without checking it.
        ASSERT_NE(plugin_, nullptr) << error;
        plugin_->open();
    }
    void TearDown() override {
        unsetenv("KORVELIN_TIME_LOG");
        unsetenv("KORVELIN_TIME_MASK");
    }
    // Processes blocks of the given sizes in turn until `frames` have gone.
    std::vector<Seen> play(std::int64_t frames, std::vector<int> blocks) {
        // The buffers set the largest block a test may ask for, 8192 frames.
        std::vector<float> in(8192), outLeft(8192), outRight(8192);
        // Both inputs share one silent buffer, which is enough because the plug-in does not read
        // its input.
        float* inputs[] = {in.data(), in.data()};
        float* outputs[] = {outLeft.data(), outRight.data()};
        plugin_->resume();
        std::size_t next = 0;
        for (std::int64_t done = 0; done < frames;) {
            // Takes the sizes in turn, starting over at the end of the list, and cuts the last
            // block to what is left. The list must not be empty and its sizes must be above zero,
            // or the loop cannot advance.
            const int size = static_cast<int>(
                std::min<std::int64_t>(blocks[next++ % blocks.size()], frames - done));
            plugin_->processAudio(inputs, outputs, size);
            done += size;
        }
        plugin_->suspend();
        // Returns the whole log, not just the blocks of this call: a test that plays twice finds
        // the second run after the first, unless it removes the file in between.
        return readRecord(folder_.path("time.log"));
    }

    TempFolder folder_;
    // Declared after folder_, so it is destroyed first and the plug-in is gone before the folder
    // that holds its log.
    std::unique_ptr<host::Plugin> plugin_;
};

TEST_F(TimeInfoPlugin, EveryBlockSeesTheTempoMapOfTheMidiFile) {
    constexpr int kRate = 44100;
    plugin_->setSampleRate(kRate);
    plugin_->transport().setTempoMap(fileTempoMap());
    // Starts the transport; the fixture's own play() below only sends blocks and would leave the
    // position where it is.
    plugin_->transport().play();
    // Uneven blocks, as hosts send them, across all the changes.
    const std::vector<Seen> seen = play(12 * kRate, {4410, 777, 1, 2048, 5000});
    // The five sizes add up to 12236 frames, so 12 s come to 216 blocks. The check keeps a missing
    // or short record from passing the loop below without a comparison.
    ASSERT_GT(seen.size(), 100u);
    double position = 0.0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Seen& s = seen[i];
        SCOPED_TRACE(i);
        // Exact equality is fair here: positions are whole numbers and the log keeps every digit.
        EXPECT_EQ(s.samplePos, position);
        EXPECT_EQ(s.sampleRate, kRate);
        const double seconds = position / kRate;
        const double quarter = expectedQuarter(seconds);
        EXPECT_NEAR(s.ppq, quarter, 1e-9);
        EXPECT_NEAR(s.tempo, expectedTempo(quarter), 1e-9);
        EXPECT_NEAR(s.barStart, expectedBarStart(quarter), 1e-9);
        EXPECT_EQ(s.numerator, expectedMeter(quarter).numerator);
        EXPECT_EQ(s.denominator, expectedMeter(quarter).denominator);
        // The nearest of 24 clocks a quarter note, in frames from the block's start.
        const double clock = std::round(quarter * 24.0) / 24.0;
        // Undoes expectedQuarter for the clock, choosing the stretch by the clock's own quarter
        // and not the block's, because the nearest clock may lie beyond a tempo change.
        const double clockSeconds = clock < 8.0    ? clock / 2.0
                                    : clock < 12.0 ? 4.0 + (clock - 8.0)
                                                   : 8.0 + (clock - 12.0) * kFastMicros / 1.0e6;
        // The plug-in gets whole frames, so up to half a frame is lost to rounding. The value is
        // negative when the nearest clock is behind the block's start.
        EXPECT_NEAR(s.toClock, (clockSeconds - seconds) * kRate, 0.5 + 1e-6);
        EXPECT_LE(std::abs(s.toClock),
                  kRate / 24 + 1);  // half a clock at most, at the slowest tempo
        EXPECT_TRUE(s.flags & vst2::kVstTransportPlaying);
        // Starting to play is the only change of state here; a new tempo or meter does not raise
        // the flag.
        EXPECT_EQ((s.flags & vst2::kVstTransportChanged) != 0, i == 0);
        position += s.frames;
    }
    // The logged sizes add up to what was played, so no block went unrecorded.
    EXPECT_EQ(position, 12 * kRate);
}

TEST_F(TimeInfoPlugin, FlagsExactlyTheFieldsAskedFor) {
    using namespace vst2;
    struct Case {
        int requested;
        int validity;  // what comes back, transport flags aside
    };
    const Case cases[] = {
        {0, 0},
        {kVstPpqPosValid, kVstPpqPosValid},
        {kVstTempoValid | kVstTimeSigValid, kVstTempoValid | kVstTimeSigValid},
        {kVstBarsValid, kVstBarsValid},  // bars without the position asked for
        {kVstCyclePosValid, 0},          // there is no loop
        {kVstNanosValid | kVstSmpteValid | kVstClockValid,
         kVstNanosValid | kVstSmpteValid | kVstClockValid},
        {-1, kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid |
                 kVstSmpteValid | kVstClockValid},
    };
    // Keeps the validity bits and drops the transport flags below them, which are set whether
    // asked for or not.
    constexpr int kValidity = 0xFF00;
    plugin_->setSampleRate(48000);
    plugin_->transport().setTempoMap(render::renderTempoMap(nullptr, {100.0, 5, 4}));
    plugin_->transport().play();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // The log is appended to, so without this the record of each case would follow the one
        // before and the count of 2 would not hold.
        std::remove(folder_.path("time.log").c_str());
        setenv("KORVELIN_TIME_MASK", std::to_string(c.requested).c_str(), 1);
        // Three seconds at 100 a minute is quarter 5, the second bar line in 5/4. Position and bar
        // start are then not zero, which the checks below need to tell a filled field from an
        // empty one. It also undoes the advance of the case before.
        plugin_->transport().locate(48000 * 3);
        const std::vector<Seen> seen = play(1024, {512});
        ASSERT_EQ(seen.size(), 2u);
        // The second block also shows that the transport moves on from the place it was sent to.
        const Seen& s = seen[1];  // 3 s + 512 frames: quarter 5.0178, bar line at 5
        EXPECT_EQ(s.flags & kValidity, c.validity);
        EXPECT_EQ(s.samplePos, 48000 * 3 + 512);
        EXPECT_EQ(s.sampleRate, 48000);
        // A field not asked for is left zero, not filled in unflagged.
        EXPECT_EQ(s.ppq != 0.0, (c.validity & kVstPpqPosValid) != 0);
        EXPECT_EQ(s.tempo != 0.0, (c.validity & kVstTempoValid) != 0);
        EXPECT_EQ(s.barStart != 0.0, (c.validity & kVstBarsValid) != 0);
        EXPECT_EQ(s.numerator != 0, (c.validity & kVstTimeSigValid) != 0);
        EXPECT_EQ(s.nanoSeconds != 0.0, (c.validity & kVstNanosValid) != 0);
        if (c.validity & kVstPpqPosValid) {
            // Seconds times 100 / 60 quarters a second: 5 for the 3 s and 0.0178 for the 512
            // frames.
            EXPECT_NEAR(s.ppq, (3.0 + 512.0 / 48000) * 100 / 60, 1e-9);
        }
        if (c.validity & kVstTempoValid) {
            EXPECT_EQ(s.tempo, 100.0);
        }
        if (c.validity & kVstBarsValid) {
            EXPECT_EQ(s.barStart, 5.0);
        }
        if (c.validity & kVstTimeSigValid) {
            EXPECT_EQ(s.numerator, 5);
            EXPECT_EQ(s.denominator, 4);
        }
        if (c.validity & kVstSmpteValid) {
            EXPECT_EQ(s.smpteRate, kVstSmpte25fps);
        }
        EXPECT_FALSE(s.flags & kVstTransportCycleActive);
    }
}

// The log is kept through all three runs, so the indices go on: 0 to 2 are the blocks before
// playing, 3 and 4 the played ones, 5 and 6 those after the stop.
TEST_F(TimeInfoPlugin, StoppedUntilPlayedAndChangedOnlyWhereTheStateChanges) {
    plugin_->setSampleRate(44100);
    std::vector<Seen> seen = play(1536, {512});  // never played: stopped at the start
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen) {
        EXPECT_FALSE(s.flags & (vst2::kVstTransportPlaying | vst2::kVstTransportChanged));
    }
    EXPECT_EQ(seen[2].samplePos, 0);  // a stopped transport stays where it is
    plugin_->transport().play();
    seen = play(1024, {512});
    ASSERT_EQ(seen.size(), 5u);
    // The mask 3 covers the playing and changed flags together. The first block after play() has
    // both, the next only the first of them.
    EXPECT_EQ(seen[3].flags & 3, vst2::kVstTransportPlaying | vst2::kVstTransportChanged);
    EXPECT_EQ(seen[4].flags & 3, vst2::kVstTransportPlaying);
    // The stopped blocks did not count, so playing began at 0 and its second block starts at 512.
    EXPECT_EQ(seen[4].samplePos, 512);
    plugin_->transport().stop();
    seen = play(1024, {512});
    // Stopping is a change too, so one block reports it without the playing flag, and the block
    // after reports neither.
    EXPECT_EQ(seen[5].flags & 3, vst2::kVstTransportChanged);
    EXPECT_EQ(seen[6].flags & 3, 0);
    // Two played blocks of 512, kept after the stop. The suspend and resume between the runs do
    // not send the position back to the start.
    EXPECT_EQ(seen[6].samplePos, 1024);
}

}  // namespace
}  // namespace korvelin::testing
