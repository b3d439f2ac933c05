// The MIDI file reader: running status, track merging, the tempo map in exact
// frames, and a clear reason for every kind of broken file.
#include "host/render/midi_file.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/render/render_support.h"

namespace korvelin::testing {
namespace {

using render::MidiFile;
using render::parseMidiFile;
using render::tickToFrame;

// Builds small MIDI files byte by byte in memory and checks what the render code makes of them.
// Some tests go through parseMidiFile and compare the merged events, tempos and meters; others
// fill a MidiFile by hand so that only the timing is at stake. Timing is checked by tickToFrame
// for one tick and by planMidiFile for a whole file, and both are held against plainFrame, a slow
// sum done here. The track bytes start each event with its delta time, which is why this
// end-of-track event opens with a 0.
std::vector<std::uint8_t> endOfTrack() { return Bytes().u8({0, 0xFF, 0x2F, 0}).get(); }

TEST(MidiFile, MergesTracksInTimeOrderWithRunningStatus) {
    // Track 1: note on, then two more by running status; a system-exclusive
    // message cancels running status, so the next message carries its own.
    const auto notes = Bytes()
                           .u8({0, 0x90, 60, 100})
                           .varLength(96)
                           .u8({64, 90})    // running status
                           .u8({0, 60, 0})  // running status, velocity 0
                           .u8({0, 0xF0})
                           .varLength(3)
                           .u8({0x7E, 0x01, 0xF7})
                           .u8({10, 0xC1, 5})  // program change: one data byte
                           .raw(endOfTrack())
                           .get();
    // The delta of 48 falls between the notes at 0 and 96, though this track comes last in the
    // file, so appending track after track would give the wrong order.
    const auto controls = Bytes().varLength(48).u8({0xB0, 7, 100}).raw(endOfTrack()).get();
    // The three tempo bytes are big-endian: 0x03D090 is 250000 microseconds a quarter.
    const auto conductor = Bytes().u8({0, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90}).raw(endOfTrack()).get();
    MidiFile file;
    std::string error;
    ASSERT_TRUE(parseMidiFile(midiFile(1, 96, {conductor, notes, controls}), &file, &error))
        << error;

    struct Expected {
        std::int64_t tick;
        int track;
        int status, data1, data2;
    };
    // The two events at tick 96 keep their order within the track, and the note-on of velocity 0
    // stays a 0x90 instead of turning into a note-off. The tempo and the system-exclusive message
    // are not among the events.
    const Expected expected[] = {
        {0, 1, 0x90, 60, 100}, {48, 2, 0xB0, 7, 100}, {96, 1, 0x90, 64, 90},
        {96, 1, 0x90, 60, 0},  {106, 1, 0xC1, 5, 0},
    };
    // Must stop the test on a mismatch, since the loop indexes file.events by the expected count.
    ASSERT_EQ(file.events.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(file.events[i].tick, expected[i].tick) << i;
        EXPECT_EQ(file.events[i].track, expected[i].track) << i;
        EXPECT_EQ(file.events[i].status, expected[i].status) << i;
        EXPECT_EQ(file.events[i].data1, expected[i].data1) << i;
        EXPECT_EQ(file.events[i].data2, expected[i].data2) << i;
    }
    ASSERT_EQ(file.tempos.size(), 1u);
    EXPECT_EQ(file.tempos[0].microsPerQuarter, 250000u);
    // Deltas add up across every kind of event in the track: 96 + 0 + 0 + 10 + 0 = 106.
    EXPECT_EQ(file.lastTick, 106);
}

TEST(MidiFile, SkipsUnknownChunksAndToleratesAMissingEndOfTrack) {
    Bytes b;
    b.text("MThd").u32(6).u16(0).u16(1).u16(480);
    // Three bytes with no padding after them: the next chunk starts at an odd offset, so the
    // reader has to skip exactly the claimed length.
    b.text("XFIH").u32(3).u8({1, 2, 3});  // a chunk of another kind
    // One note-off and nothing more, so the end of the chunk is what ends the track.
    const auto track = Bytes().u8({0, 0x80, 60, 64}).get();
    b.text("MTrk").u32(static_cast<std::uint32_t>(track.size())).raw(track);
    MidiFile file;
    std::string error;
    ASSERT_TRUE(parseMidiFile(b.get(), &file, &error)) << error;
    ASSERT_EQ(file.events.size(), 1u);
    EXPECT_EQ(file.events[0].status, 0x80);
    EXPECT_EQ(file.ticksPerQuarter, 480);
}

TEST(MidiFile, TimeSignaturesOfEveryTrackInTickOrder) {
    // The second track's signature comes first in time; a numerator of 0 and
    // a denominator of 2^7 make no sense and are passed over; a short
    // signature without its clock fields still gives the meter.
    const auto first = Bytes()
                           .u8({0, 0xFF, 0x58, 4, 6, 3, 24, 8})  // 6/8 at 0
                           .varLength(960)
                           .u8({0xFF, 0x58, 4, 0, 2, 24, 8})  // 0/4: passed over
                           .varLength(0)
                           .u8({0xFF, 0x58, 2, 5, 2})  // 5/4 at 960, two bytes
                           .raw(endOfTrack())
                           .get();
    // Its signature at 480 has to end up between the first track's entries at 0 and 960, so the
    // meters need merging just as events do.
    const auto second = Bytes()
                            .varLength(480)
                            .u8({0xFF, 0x58, 4, 3, 2, 24, 8})  // 3/4 at 480
                            .varLength(0)
                            .u8({0xFF, 0x58, 4, 4, 7, 24, 8})  // 4/128: passed over
                            .raw(endOfTrack())
                            .get();
    MidiFile file;
    std::string error;
    ASSERT_TRUE(parseMidiFile(midiFile(1, 480, {first, second}), &file, &error)) << error;
    // Five signatures go in and two are passed over without failing the file.
    ASSERT_EQ(file.meters.size(), 3u);
    // The file stores the denominator as a power of two: 6, 3 reads as 6/8 because 2^3 is 8, and
    // 5, 2 as 5/4.
    const render::MeterChange expected[] = {{0, 6, 8}, {480, 3, 4}, {960, 5, 4}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(file.meters[i].tick, expected[i].tick) << i;
        EXPECT_EQ(file.meters[i].numerator, expected[i].numerator) << i;
        EXPECT_EQ(file.meters[i].denominator, expected[i].denominator) << i;
    }
}

TEST(MidiFile, TicksLandOnExactFramesThroughTheTempoMap) {
    // Leaves the time-code fields at their defaults, so the tempo map decides. With an empty map
    // the tempo is 500000 microseconds a quarter.
    auto metrical = [](int ppq, std::vector<render::TempoChange> tempos) {
        MidiFile file;
        file.ticksPerQuarter = ppq;
        file.tempos = std::move(tempos);
        return file;
    };
    auto timeCode = [](int fps, int ticksPerFrame) {
        MidiFile file;
        file.framesPerSecond = fps;
        file.ticksPerFrame = ticksPerFrame;
        file.tempos = {{0, 100000}};  // has no effect on time-code files
        return file;
    };
    // For "two changes", 480 ticks last 0.5 s, the next 480 last 1 s and the final 240 last 0.125
    // s: 1.625 s at 48000 Hz is frame 78000. One tick of 480 at 44100 Hz is 45.94 frames, hence
    // 46. A rate of 29 means 30000/1001 frames a second, so 30 frames last 1.001 s, or 48048
    // sample frames.
    const struct {
        const char* what;
        MidiFile file;
        std::int64_t tick;
        int rate;
        std::int64_t frame;
    } cases[] = {
        {"default 120 a minute", metrical(96, {}), 96, 48000, 24000},
        {"faster from tick 96", metrical(96, {{96, 250000}}), 192, 48000, 36000},
        {"a change at the tick itself", metrical(96, {{96, 250000}}), 96, 48000, 24000},
        {"slower from the start", metrical(96, {{0, 1000000}}), 48, 44100, 22050},
        {"two changes", metrical(480, {{480, 1000000}, {960, 250000}}), 1200, 48000, 78000},
        {"rounded to the nearest frame", metrical(480, {}), 1, 44100, 46},
        {"time code, 25 frames of 40 ticks", timeCode(25, 40), 1000, 48000, 48000},
        {"time code, 30 drop-frame", timeCode(29, 1), 30, 48000, 48048},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tickToFrame(c.file, c.tick, c.rate), c.frame) << c.what;
    }
}

// The plain computation the planner's one walk must agree with: every tick
// summed from the start through each segment, in 128 bits.
__extension__ using Wide = __int128;

// Adds up ticks times microseconds a quarter for each tempo segment and divides once at the end,
// so no rounding error builds up from segment to segment. It needs file.tempos in ascending tick
// order and handles metrical files only.
std::int64_t plainFrame(const MidiFile& file, std::int64_t tick, int rate) {
    Wide elapsed = 0;
    std::int64_t at = 0;
    std::int64_t tempo = 500000;
    for (const render::TempoChange& change : file.tempos) {
        // A change at the tick itself could only affect later time, so it may be left out. Several
        // changes at one earlier tick add segments of length zero, and the last of them holds.
        if (change.tick >= tick) break;
        elapsed += static_cast<Wide>(change.tick - at) * tempo;
        at = change.tick;
        tempo = change.microsPerQuarter;
    }
    elapsed += static_cast<Wide>(tick - at) * tempo;
    const Wide unit = static_cast<Wide>(file.ticksPerQuarter) * 1000000;
    // Adding half a unit rounds to the nearest frame. With 480 ticks a quarter, tick 1 at 44100 Hz
    // gives (500000 * 44100 + 240000000) / 480000000 = 46.4, cut to 46.
    return static_cast<std::int64_t>((elapsed * rate + unit / 2) / unit);
}

TEST(MidiFile, ThePlanPlacesEveryEventAsEachTickAloneWouldBePlaced) {
    // Random tempo maps and events, many changes between and at events.
    std::uint32_t seed = 12345;
    // A linear congruential generator that relies on unsigned wraparound. The fixed seed repeats
    // the same rounds on every run, and the shift drops the low bits, which have short periods in
    // such a generator.
    auto next = [&seed](std::uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (int round = 0; round < 20; ++round) {
        MidiFile file;
        file.ticksPerQuarter = 1 + static_cast<int>(next(960));
        std::int64_t tick = 0;
        for (int i = 0; i < 300; ++i) {
            // At least a quarter of the steps stay on the same tick, so tempo changes and events
            // often coincide. The tick never goes down, which keeps both lists sorted as they are
            // filled.
            tick += next(4) == 0 ? 0 : next(500);
            if (next(2) == 0) {
                // The range 1 to 0xFFFFFF covers the nonzero values that three tempo bytes can
                // hold.
                file.tempos.push_back({tick, 1 + next(0xFFFFFF)});
            } else {
                file.events.push_back({tick, 0, 0x90, 60, 1});
            }
        }
        // The end may lie up to 99 ticks after the last step, so the plan has to carry its walk on
        // past the last event.
        file.lastTick = tick + next(100);
        const int rate = 1 + static_cast<int>(next(768000));
        render::MidiPlan plan;
        // The largest possible bound keeps length from being a ground for refusal; these files
        // stay far below it even at one tick a quarter.
        ASSERT_TRUE(
            render::planMidiFile(file, rate, std::numeric_limits<std::int64_t>::max(), &plan));
        ASSERT_EQ(plan.eventFrames.size(), file.events.size());
        for (std::size_t i = 0; i < file.events.size(); ++i) {
            ASSERT_EQ(plan.eventFrames[i], plainFrame(file, file.events[i].tick, rate))
                << "round " << round << ", event " << i;
            // Ties the third way in: the plan, the plain sum and the single-tick lookup must all
            // give the same frame.
            ASSERT_EQ(tickToFrame(file, file.events[i].tick, rate), plan.eventFrames[i]);
        }
        EXPECT_EQ(plan.endFrame, plainFrame(file, file.lastTick, rate));
    }
}

TEST(MidiFile, APlanThatEndsBeyondTheBoundOrBeyondCountingIsRefused) {
    // The slowest tempo, a quarter a tick, and the longest time value: 40 bytes
    // that last 143 years.
    const auto longest = Bytes()
                             .u8({0, 0xFF, 0x51, 3, 0xFF, 0xFF, 0xFF})
                             .u8({0, 0x90, 60, 64})
                             .varLength(0x0FFFFFFF)
                             .u8({0xFF, 0x2F, 0})
                             .get();
    const std::vector<std::uint8_t> bytes = midiFile(0, 1, {longest});
    // 14 bytes of header chunk, 8 of track header and 18 of events: 7 for the tempo, 4 for the
    // note, 4 for the long delta and 3 for the end of track.
    ASSERT_EQ(bytes.size(), 40u);
    MidiFile file;
    std::string error;
    ASSERT_TRUE(parseMidiFile(bytes, &file, &error)) << error;
    render::MidiPlan plan;
    // The bound is one hour of frames. The delta before the end-of-track event counts towards the
    // length, though no note sounds that late.
    EXPECT_FALSE(render::planMidiFile(file, 44100, 3600LL * 44100, &plan));
    // A refused plan still reports where the file would end, but holds no event frames.
    EXPECT_EQ(plan.endFrame, 198608730989160LL);  // 0x0FFFFFFF * 0xFFFFFF us at 44100 Hz
    EXPECT_TRUE(plan.eventFrames.empty());

    // 3000 of the longest time values pass 2^63 microsecond-ticks: no
    // overflow, only "beyond".
    Bytes many;
    many.u8({0, 0xFF, 0x51, 3, 0xFF, 0xFF, 0xFF});
    // One delta is worth about 4.5e15 microsecond-ticks, so 3000 of them make about 1.35e19, while
    // 2^63 is about 9.2e18.
    for (int i = 0; i < 3000; ++i) many.varLength(0x0FFFFFFF).u8({0x90, 60, 64});
    ASSERT_TRUE(parseMidiFile(midiFile(0, 1, {many.get()}), &file, &error)) << error;
    EXPECT_FALSE(render::planMidiFile(file, 768000, 24LL * 3600 * 768000, &plan));
    // The true end, about 1.04e19 frames at this rate, does not fit in 64 bits either, so the
    // result stays at the largest value instead of wrapping to a negative one.
    EXPECT_EQ(plan.endFrame, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(tickToFrame(file, file.lastTick, 768000), std::numeric_limits<std::int64_t>::max());

    // Just within the bound is planned whole.
    MidiFile hour;
    hour.ticksPerQuarter = 1;
    hour.events = {{0, 0, 0x90, 60, 1}, {7200, 0, 0x80, 60, 0}};
    hour.lastTick = 7200;  // 7200 half-second quarters: one hour
    // The bound is inclusive: an end at exactly 3600 * 48000 frames passes.
    EXPECT_TRUE(render::planMidiFile(hour, 48000, 3600LL * 48000, &plan));
    EXPECT_EQ(plan.eventFrames, (std::vector<std::int64_t>{0, 3600LL * 48000}));
    // The last event still sits on the bound. One more tick, 24000 frames, moves only the end of
    // the file, and that alone is enough for a refusal.
    hour.lastTick = 7201;
    EXPECT_FALSE(render::planMidiFile(hour, 48000, 3600LL * 48000, &plan));
}

TEST(MidiFile, RejectsBrokenFilesWithAReason) {
    // Has no end-of-track event, which the reader tolerates, so each case below fails for its own
    // reason and not for that.
    const auto note = Bytes().u8({0, 0x90, 60, 100}).get();
    auto withTrack = [](const std::vector<std::uint8_t>& events) {
        return midiFile(0, 96, {events});
    };
    // Writes the claimed length as given but always the three fields, so length and content can
    // disagree. The comparison matters because the values are unsigned: 4 - 6 would wrap to a huge
    // count of zeros.
    auto header = [](unsigned length, unsigned format, unsigned tracks, unsigned division) {
        return Bytes().text("MThd").u32(length).u16(format).u16(tracks).u16(division).zeros(
            length > 6 ? length - 6 : 0);
    };
    std::vector<std::uint8_t> cutShort = withTrack(note);
    // The track header still claims 4 bytes, but only 2 of them are left.
    cutShort.resize(cutShort.size() - 2);
    std::vector<std::uint8_t> cutLength = midiFile(0, 96, {note});
    // Byte 21 is the low byte of the track length: 14 bytes of header chunk, 4 of "MTrk", then a
    // big-endian length at 18 to 21. The claim grows from 4 to 64.
    cutLength[21] = 0x40;  // the track claims more bytes than follow
    // In the 27-frame case the high division byte 0xE5 is -27 as a signed byte, the way a
    // time-code rate is stored. In the running-status case the note sets 0x90, the meta event
    // cancels it, and the 62 that follows has no status to belong to.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"text", Bytes().text("just some text, no MIDI at all").get(), "no MThd header"},
        {"empty", {}, "no MThd header"},
        {"short header", header(4, 0, 1, 96).u16(0).get(), "header chunk claims 4 bytes"},
        {"format 2", midiFile(2, 96, {note}), "format 2"},
        {"format 0 with two tracks", midiFile(0, 96, {note, note}), "format 0 with 2 tracks"},
        {"no tracks", midiFile(1, 96, {}), "format 1 with 0 tracks"},
        {"division 0", midiFile(0, 0, {note}), "division of 0"},
        {"time code of 27 frames", midiFile(0, 0xE500 | 40, {note}), "time-code division of 27"},
        {"fewer tracks than declared", header(6, 1, 2, 96).text("MTrk").u32(4).raw(note).get(),
         "declares 2 tracks but the file holds 1"},
        {"track cut short", cutLength, "track 1 is cut short"},
        {"event cut short", cutShort, "track 1 is cut short"},
        {"data byte first", withTrack(Bytes().u8({0, 60, 100}).get()),
         "data byte where a status byte belongs"},
        {"running status after meta",
         withTrack(Bytes().raw(note).u8({0, 0xFF, 0x01, 1, 'x', 0, 62, 1}).get()),
         "data byte where a status byte belongs"},
        {"status inside data", withTrack(Bytes().u8({0, 0x90, 60, 0x90}).get()),
         "status byte inside a message's data"},
        {"five-byte time", withTrack(Bytes().u8({0x81, 0x81, 0x81, 0x81, 0x01}).get()),
         "longer than four bytes"},
        {"message cut at the end", withTrack(Bytes().u8({0, 0x90, 60}).get()),
         "ends inside an event"},
        {"tempo of two bytes", withTrack(Bytes().u8({0, 0xFF, 0x51, 2, 1, 2}).get()),
         "tempo event of 2 bytes"},
        {"tempo of zero", withTrack(Bytes().u8({0, 0xFF, 0x51, 3, 0, 0, 0}).get()), "tempo of 0"},
        {"meta longer than the track", withTrack(Bytes().u8({0, 0xFF, 0x01, 9, 'x'}).get()),
         "longer than the track"},
        {"system common byte", withTrack(Bytes().u8({0, 0xF2, 0, 0}).get()), "status byte 0xF2"},
    };
    for (const auto& c : cases) {
        MidiFile file;
        std::string error;
        EXPECT_FALSE(parseMidiFile(c.bytes, &file, &error)) << c.what;
        // Looks for a part of the message only, so the wording around the reason can change
        // without breaking the test.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace
}  // namespace korvelin::testing
