/*
 * Converts between seconds, quarter notes and bars, and reports a play position in those terms.
 * The TempoMap constructor sorts the changes and stores the second at which each tempo begins, so
 * that lookups need just a binary search and one linear step. Transport counts frames; fill turns
 * the position into seconds, then into quarters, and asks the map for the rest. The change flag
 * gathers between blocks and is cleared by advance, so fill has to run before advance to report
 * it.
 */
#include "host/transport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace korvelin::host {

namespace {

constexpr double kSecondsPerMinute = 60.0;
constexpr int kClocksPerQuarter = 24;
// A position computed from frames lands a hair before a bar line it is on.
constexpr double kBarTolerance = 1e-9;

// Points in order of their place, those at one place in the order given (a
// later change there wins). Maps are short: an insertion sort does, and it
// needs none of the temporary buffer that the standard stable sort asks for.
template <typename Point>
void sortByPlace(std::vector<Point>& points) {
    for (auto it = points.begin(); it != points.end(); ++it) {
        // The search covers the part already sorted and stops after equal places, which keeps
        // their order; rotate then moves the point there.
        const auto place =
            std::upper_bound(points.begin(), it, *it,
                             [](const Point& a, const Point& b) { return a.quarter < b.quarter; });
        std::rotate(place, it, it + 1);
    }
}

}  // namespace

TempoMap::TempoMap(std::vector<TempoPoint> tempos, std::vector<MeterPoint> meters) {
    sortByPlace(tempos);
    segments_.push_back(Segment{0.0, 0.0, TempoPoint{}.beatsPerMinute});
    for (const TempoPoint& point : tempos) {
        // A change placed before the start counts as one at 0.
        const double at = std::max(0.0, point.quarter);
        Segment& last = segments_.back();
        if (at <= last.quarter) {
            last.beatsPerMinute = point.beatsPerMinute;  // a later change at the same place wins
            continue;
        }
        // The stretch before this point runs at the previous tempo. With 120 from 0 and 60 from
        // quarter 4, the second segment starts at 4 * 60 / 120 = 2 s.
        const double seconds =
            last.seconds + (at - last.quarter) * kSecondsPerMinute / last.beatsPerMinute;
        segments_.push_back(Segment{at, seconds, point.beatsPerMinute});
    }

    sortByPlace(meters);
    meters_.push_back(MeterPoint{});
    for (MeterPoint point : meters) {
        point.quarter = std::max(0.0, point.quarter);
        if (point.quarter <= meters_.back().quarter) {
            meters_.back() = point;
        } else {
            meters_.push_back(point);
        }
    }
}

const TempoMap::Segment& TempoMap::segmentAtQuarter(double quarter) const {
    // Finds the first segment beyond the place and steps back one, so a place exactly on a change
    // already has the new tempo.
    auto after = std::upper_bound(segments_.begin(), segments_.end(), quarter,
                                  [](double q, const Segment& s) { return q < s.quarter; });
    return after == segments_.begin() ? segments_.front() : *(after - 1);
}

double TempoMap::quarterAtSecond(double seconds) const {
    auto after =
        std::upper_bound(segments_.begin(), segments_.end(), seconds,
                         [](double s, const Segment& segment) { return s < segment.seconds; });
    const Segment& segment = after == segments_.begin() ? segments_.front() : *(after - 1);
    // In the map with 60 from quarter 4, which starts at 2 s, second 3 gives 4 + 1 * 60 / 60 = 5.
    // Times before 0 extend the first segment backwards.
    return segment.quarter +
           (seconds - segment.seconds) * segment.beatsPerMinute / kSecondsPerMinute;
}

double TempoMap::secondAtQuarter(double quarter) const {
    const Segment& segment = segmentAtQuarter(quarter);
    return segment.seconds +
           (quarter - segment.quarter) * kSecondsPerMinute / segment.beatsPerMinute;
}

double TempoMap::tempoAt(double quarter) const { return segmentAtQuarter(quarter).beatsPerMinute; }

MeterPoint TempoMap::meterAt(double quarter) const {
    auto after = std::upper_bound(meters_.begin(), meters_.end(), quarter,
                                  [](double q, const MeterPoint& m) { return q < m.quarter; });
    return after == meters_.begin() ? meters_.front() : *(after - 1);
}

double TempoMap::barStartAt(double quarter) const {
    const MeterPoint meter = meterAt(quarter);
    // In quarter notes: 6/8 gives 6 * 4 / 8 = 3.
    const double barLength = meter.numerator * 4.0 / meter.denominator;
    if (quarter <= meter.quarter) return meter.quarter;
    // Bars count from the last meter change. In 3/4, quarter 8.9999999999 is 2.99999999997 bars;
    // the tolerance lifts it to 3, so the result is 9 and not 6.
    const double bars = std::floor((quarter - meter.quarter) / barLength + kBarTolerance);
    return meter.quarter + bars * barLength;
}

void Transport::play() {
    // Set only by a real change and kept if already set, so play followed by stop before a block
    // still reports one.
    changed_ = changed_ || !playing_;
    playing_ = true;
}

void Transport::stop() {
    changed_ = changed_ || playing_;
    playing_ = false;
}

void Transport::locate(std::int64_t frame) {
    changed_ = changed_ || frame != position_;
    position_ = frame;
}

void Transport::advance(std::int64_t frames) {
    // Moving on by a block is not a jump, so it does not raise the change flag as locate does.
    if (playing_) position_ += frames;
    changed_ = false;
}

void Transport::fill(vst2::int32 requested, vst2::VstTimeInfo* info) const {
    *info = vst2::VstTimeInfo{};
    info->samplePos = static_cast<double>(position_);
    info->sampleRate = sampleRate_;
    vst2::int32 flags = 0;
    if (playing_) flags |= vst2::kVstTransportPlaying;
    if (changed_) flags |= vst2::kVstTransportChanged;

    // Without a usable rate, the musical fields describe the start of the map.
    const double seconds = sampleRate_ > 0.0 ? position_ / sampleRate_ : 0.0;
    const double quarter = map_.quarterAtSecond(seconds);
    if ((requested & vst2::kVstNanosValid) != 0) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        info->nanoSeconds =
            static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        flags |= vst2::kVstNanosValid;
    }
    if ((requested & vst2::kVstPpqPosValid) != 0) {
        info->ppqPos = quarter;
        flags |= vst2::kVstPpqPosValid;
    }
    if ((requested & vst2::kVstTempoValid) != 0) {
        info->tempo = map_.tempoAt(quarter);
        flags |= vst2::kVstTempoValid;
    }
    if ((requested & vst2::kVstBarsValid) != 0) {
        info->barStartPos = map_.barStartAt(quarter);
        flags |= vst2::kVstBarsValid;
    }
    if ((requested & vst2::kVstTimeSigValid) != 0) {
        const MeterPoint meter = map_.meterAt(quarter);
        info->timeSigNumerator = meter.numerator;
        info->timeSigDenominator = meter.denominator;
        flags |= vst2::kVstTimeSigValid;
    }
    if ((requested & vst2::kVstSmpteValid) != 0) {
        info->smpteOffset = 0;
        info->smpteFrameRate = vst2::kVstSmpte25fps;
        flags |= vst2::kVstSmpteValid;
    }
    if ((requested & vst2::kVstClockValid) != 0) {
        // Rounds to the nearest clock, which may lie behind, so the count can be negative. At 120
        // and 44100 Hz clocks are 918.75 frames apart: frame 800 gives 119, frame 100 gives -100.
        const double clock = std::round(quarter * kClocksPerQuarter) / kClocksPerQuarter;
        const double frames = (map_.secondAtQuarter(clock) - seconds) * sampleRate_;
        info->samplesToNextClock = static_cast<vst2::int32>(std::lround(frames));
        flags |= vst2::kVstClockValid;
    }
    info->flags = flags;
}

}  // namespace korvelin::host
