// The host's transport: where a render is in musical time. A tempo map turns
// seconds into quarter notes and back, and knows the meter and the bar lines;
// the transport keeps the frame position and answers the plug-in's time
// requests (audioMasterGetTime) with the fields it asked for.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/vst2/vst2_abi.h"

namespace korvelin::host {

// From `quarter` on, the tempo is `beatsPerMinute` quarter notes a minute.
struct TempoPoint {
    double quarter = 0.0;
    double beatsPerMinute = 120.0;
};

// From `quarter` on, the meter is numerator/denominator; a change starts a bar.
struct MeterPoint {
    double quarter = 0.0;
    int numerator = 4;
    int denominator = 4;
};

class TempoMap {
public:
    TempoMap() : TempoMap({}, {}) {}  // 120 quarter notes a minute, 4/4
    // Points in any order; before the first one (or with none) the tempo is
    // 120 and the meter 4/4. Tempos must be above 0 and meters positive.
    TempoMap(std::vector<TempoPoint> tempos, std::vector<MeterPoint> meters);

    double quarterAtSecond(double seconds) const;
    double secondAtQuarter(double quarter) const;
    double tempoAt(double quarter) const;
    MeterPoint meterAt(double quarter) const;
    // The last bar line at or before `quarter`.
    double barStartAt(double quarter) const;

private:
    struct Segment {
        double quarter;
        double seconds;
        double beatsPerMinute;
    };
    const Segment& segmentAtQuarter(double quarter) const;
    std::vector<Segment> segments_;   // by quarter; the first at 0
    std::vector<MeterPoint> meters_;  // by quarter; the first at 0
};

// The transport state of one plug-in instance. Not thread safe: it is set up
// and advanced between blocks on the thread that processes, and read by the
// host callback during a block on that same thread.
class Transport {
public:
    void setTempoMap(TempoMap map) { map_ = std::move(map); }
    const TempoMap& tempoMap() const { return map_; }
    void setSampleRate(double rate) { sampleRate_ = rate; }
    double sampleRate() const { return sampleRate_; }

    void play();
    void stop();
    void locate(std::int64_t frame);
    // After a block: when playing, the next block starts `frames` later; the
    // change flag goes either way.
    void advance(std::int64_t frames);
    std::int64_t position() const { return position_; }
    bool playing() const { return playing_; }

    // The time info for the block about to be processed. Only the fields whose
    // validity flags are in `requested` are filled and flagged (besides the
    // sample position and rate, which are always valid); there is no loop, so
    // the cycle flag is never set. The SMPTE offset is that of the render's
    // start (0) at 25 frames a second.
    void fill(vst2::int32 requested, vst2::VstTimeInfo* info) const;

private:
    TempoMap map_;
    double sampleRate_ = 44100.0;
    std::int64_t position_ = 0;
    bool playing_ = false;
    bool changed_ = false;
};

}  // namespace korvelin::host
