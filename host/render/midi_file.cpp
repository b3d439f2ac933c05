#include "host/render/midi_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "host/render/file_bytes.h"

namespace korvelin::render {

namespace {

constexpr std::uint32_t kDefaultTempo = 500000;  // 120 quarter notes a minute
constexpr std::size_t kChunkHeaderSize = 8;
// The file stores the power, so 3 means 1 << 3 = 8. Signatures with a larger power are ignored.
constexpr int kLargestMeterPower = 6;  // a denominator of 64

// The pattern may use up to two long long conversions; an argument it does not name is ignored.
// Text beyond 159 characters is cut off.
std::string format(const char* pattern, long long a = 0, long long b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// Takes at most four bytes, the width of the result. The tempo bytes 07 A1 20 give 500000.
std::uint32_t bigEndian(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
    return value;
}

// Reads the bytes of one track chunk, [begin, end).
class TrackReader {
public:
    TrackReader(const std::uint8_t* begin, const std::uint8_t* end, int track, MidiFile* file)
        : pos_(begin), end_(end), track_(track), file_(file) {}

    // Each event is a delta time followed by the event itself; the deltas add up to an absolute
    // tick. Every failure returns false with *error set.
    bool read(std::string* error) {
        std::int64_t tick = 0;
        std::uint8_t running = 0;  // 0: no running status in force
        while (pos_ < end_) {
            std::uint32_t delta = 0;
            if (!variableLength(&delta, error)) return false;
            tick += delta;
            // Done before the event is decoded, so events that are not stored, such as the end of
            // track, count too. The maximum runs across all tracks.
            file_->lastTick = std::max(file_->lastTick, tick);
            if (pos_ >= end_) return fail(error, "track %lld ends inside an event");

            std::uint8_t status = *pos_;
            if (status >= 0x80) {
                ++pos_;
            } else if (running != 0) {
                // The position stays where it is, since this byte is already the first data byte.
                // After 90 3C 64, the bytes 00 3E 64 are a delta of 0 and another 0x90 message
                // with data 3E 64.
                status = running;  // running status: the data bytes follow at once
            } else {
                return fail(error, "track %lld has a data byte where a status byte belongs");
            }

            if (status < 0xF0) {
                if (!channelMessage(status, tick, error)) return false;
                running = status;
            } else if (status == 0xF0 || status == 0xF7) {
                // System exclusive: skipped; it cancels running status.
                std::uint32_t length = 0;
                if (!variableLength(&length, error) || !skip(length, error)) return false;
                running = 0;
            } else if (status == 0xFF) {
                bool endOfTrack = false;
                if (!metaEvent(tick, &endOfTrack, error)) return false;
                running = 0;
                if (endOfTrack) return true;  // what follows the end is ignored
            } else {
                // Reached by F1 to F6 and F8 to FE. They carry no length in a file, so the reader
                // could not find the next event.
                return fail(error,
                            "track %lld holds status byte 0x%llX, which no MIDI file may hold",
                            status);
            }
        }
        return true;  // a missing end-of-track event is tolerated
    }

private:
    // Returns false so that callers can return its result directly. Tracks are counted from 0
    // inside and from 1 in messages.
    bool fail(std::string* error, const char* pattern, long long value = 0) {
        *error = format(pattern, track_ + 1, value);
        return false;
    }

    // Seven bits come from each byte, and a set top bit means another follows: 81 48 gives (1 <<
    // 7) | 0x48 = 200. Four bytes make at most 28 bits, so the result cannot overflow. *value is
    // written only on success.
    bool variableLength(std::uint32_t* value, std::string* error) {
        std::uint32_t result = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= end_) return fail(error, "track %lld ends inside a length or time value");
            const std::uint8_t byte = *pos_++;
            result = (result << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0) {
                *value = result;
                return true;
            }
        }
        return fail(error, "track %lld has a length or time value longer than four bytes");
    }

    bool skip(std::uint32_t length, std::string* error) {
        // Compares with the bytes left instead of moving the pointer first, so pos_ never passes
        // end_.
        if (length > static_cast<std::uint32_t>(end_ - pos_)) {
            return fail(error, "track %lld has an event longer than the track");
        }
        pos_ += length;
        return true;
    }

    bool channelMessage(std::uint8_t status, std::int64_t tick, std::string* error) {
        const int kind = status & 0xF0;
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
        // messages two.
        const int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        if (end_ - pos_ < dataBytes) return fail(error, "track %lld ends inside an event");
        MidiFileEvent event;
        event.tick = tick;
        event.track = track_;
        event.status = status;
        event.data1 = pos_[0];
        event.data2 = dataBytes == 2 ? pos_[1] : 0;
        if (event.data1 >= 0x80 || event.data2 >= 0x80) {
            return fail(error, "track %lld has a status byte inside a message's data");
        }
        pos_ += dataBytes;
        file_->events.push_back(event);
        return true;
    }

    bool metaEvent(std::int64_t tick, bool* endOfTrack, std::string* error) {
        if (pos_ >= end_) return fail(error, "track %lld ends inside an event");
        const std::uint8_t type = *pos_++;
        std::uint32_t length = 0;
        if (!variableLength(&length, error)) return false;
        // The payload is stepped over before it is interpreted. That proves all its bytes lie
        // inside the track, and lets unknown types fall through with the position already at the
        // next event.
        const std::uint8_t* data = pos_;
        if (!skip(length, error)) return false;
        if (type == 0x2F) {
            *endOfTrack = true;
        } else if (type == 0x51) {
            if (length != 3)
                return fail(error, "track %lld has a tempo event of %lld bytes, not 3", length);
            const std::uint32_t micros = bigEndian(data, 3);
            if (micros == 0) return fail(error, "track %lld sets a tempo of 0");
            file_->tempos.push_back(TempoChange{tick, micros});
        } else if (type == 0x58 && length >= 2 && data[0] > 0 && data[1] <= kLargestMeterPower) {
            // Numerator, then the denominator as a power of two; the clock
            // fields that follow do not change where bars fall. A signature
            // that makes no sense is passed over like an unknown meta event.
            file_->meters.push_back(MeterChange{tick, data[0], 1 << data[1]});
        }
        return true;
    }

    const std::uint8_t* pos_;
    const std::uint8_t* end_;
    int track_;
    MidiFile* file_;
};

}  // namespace

bool parseMidiFile(const std::vector<std::uint8_t>& bytes, MidiFile* file, std::string* error) {
    *file = MidiFile{};
    const std::uint8_t* const data = bytes.data();
    const std::size_t size = bytes.size();
    // 14 bytes are an 8-byte chunk header and the three 16-bit header fields. Passing this check
    // also keeps the subtraction below from wrapping.
    if (size < 14 || std::string(bytes.begin(), bytes.begin() + 4) != "MThd") {
        *error = "not a Standard MIDI File (no MThd header)";
        return false;
    }
    const std::uint32_t headerLength = bigEndian(data + 4, 4);
    // A header longer than 6 bytes is accepted; its extra bytes are skipped when the first chunk
    // is located.
    if (headerLength < 6 || headerLength > size - kChunkHeaderSize) {
        *error = format("the header chunk claims %lld bytes", headerLength);
        return false;
    }
    file->format = static_cast<int>(bigEndian(data + 8, 2));
    file->trackCount = static_cast<int>(bigEndian(data + 10, 2));
    const std::uint32_t division = bigEndian(data + 12, 2);
    if (file->format == 2) {
        *error = "format 2 (independent sequences) is not supported";
        return false;
    }
    if (file->format > 2) {
        *error = format("unknown format %lld", file->format);
        return false;
    }
    if (file->trackCount == 0 || (file->format == 0 && file->trackCount != 1)) {
        *error = format("format %lld with %lld tracks", file->format, file->trackCount);
        return false;
    }
    if ((division & 0x8000) != 0) {
        // With the top bit set, the high byte is the negated frame rate in two's complement and
        // the low byte the ticks per frame. 0xE728 gives -(-25) = 25 frames a second and 40 ticks,
        // 1000 ticks a second.
        const int fps = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
        file->framesPerSecond = fps;
        file->ticksPerFrame = static_cast<int>(division & 0xFF);
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || file->ticksPerFrame == 0) {
            *error = format("time-code division of %lld frames a second, %lld ticks a frame", fps,
                            file->ticksPerFrame);
            return false;
        }
    } else {
        file->ticksPerQuarter = static_cast<int>(division);
        if (file->ticksPerQuarter == 0) {
            *error = "a division of 0 ticks per quarter note";
            return false;
        }
    }

    std::size_t pos = kChunkHeaderSize + headerLength;
    int tracksRead = 0;
    while (tracksRead < file->trackCount) {
        // pos never exceeds size, so the subtraction cannot wrap.
        if (size - pos < kChunkHeaderSize) {
            *error = format("the header declares %lld tracks but the file holds %lld",
                            file->trackCount, tracksRead);
            return false;
        }
        const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                               bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4));
        const std::uint32_t length = bigEndian(data + pos + 4, 4);
        pos += kChunkHeaderSize;
        // Must come before the TrackReader is built, which trusts the end pointer it is given.
        if (length > size - pos) {
            *error = type == "MTrk" ? format("track %lld is cut short", tracksRead + 1)
                                    : std::string("a chunk is cut short");
            return false;
        }
        if (type == "MTrk") {
            TrackReader reader(data + pos, data + pos + length, tracksRead, file);
            if (!reader.read(error)) return false;
            ++tracksRead;
        }  // chunks of other types are skipped, as the format allows
        // Moves by the declared length, wherever the reader stopped; an early end of track does
        // not upset the next chunk.
        pos += length;
    }

    // Appended in track order, then file order: a stable sort by tick keeps that.
    std::stable_sort(
        file->events.begin(), file->events.end(),
        [](const MidiFileEvent& a, const MidiFileEvent& b) { return a.tick < b.tick; });
    // At equal ticks the later change must stay last, since tickToFrame lets it replace the
    // earlier one.
    std::stable_sort(file->tempos.begin(), file->tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    std::stable_sort(file->meters.begin(), file->meters.end(),
                     [](const MeterChange& a, const MeterChange& b) { return a.tick < b.tick; });
    return true;
}

bool readMidiFile(const std::string& path, MidiFile* file, std::string* error) {
    std::vector<std::uint8_t> bytes;
    return readFileBytes(path, kMidiFileLimit, &bytes, error) && parseMidiFile(bytes, file, error);
}

namespace {

constexpr std::int64_t kBeyond = std::numeric_limits<std::int64_t>::max();

// numerator / denominator seconds, in frames at `rate`, rounded to nearest;
// kBeyond when that does not fit.
std::int64_t framesOf(std::int64_t numerator, std::int64_t denominator, int rate) {
    const std::int64_t whole = numerator / denominator;
    const std::int64_t rest = numerator % denominator;  // below 2^35: times a rate it fits
    std::int64_t frames = 0;
    if (__builtin_mul_overflow(whole, static_cast<std::int64_t>(rate), &frames) ||
        __builtin_add_overflow(frames, (rest * rate + denominator / 2) / denominator, &frames)) {
        return kBeyond;
    }
    return frames;
}

// Where the ticks of a file fall in time, as exact integers: for a metrical
// file microseconds times ticks-per-quarter, for a time-code file ticks times
// the frame rate's denominator. Walked forward through the tempo map, one
// segment at a time, so that placing ticks in order costs one pass in all.
class TickClock {
public:
    TickClock(const MidiFile& file, int rate) : file_(file), rate_(rate) {
        if (file.framesPerSecond != 0) {
            // 29 stands for 30 drop-frame: 30000/1001 frames a second.
            const bool dropFrame = file.framesPerSecond == 29;
            perTick_ = dropFrame ? 1001 : 1;
            unit_ = (dropFrame ? 30000 : file.framesPerSecond) *
                    static_cast<std::int64_t>(file.ticksPerFrame);
        } else {
            unit_ = static_cast<std::int64_t>(file.ticksPerQuarter) * 1000000;
        }
    }

    // The frame of `tick`, which is at least the one asked for before; kBeyond
    // when its time does not fit in 63 bits.
    std::int64_t frameAt(std::int64_t tick) {
        if (tick <= 0) return 0;
        if (file_.framesPerSecond == 0) {
            while (next_ < file_.tempos.size() && file_.tempos[next_].tick < tick) {
                const TempoChange& change = file_.tempos[next_++];
                if (!advance(change.tick)) return kBeyond;
                perTick_ = change.microsPerQuarter;
            }
        }
        if (!advance(tick)) return kBeyond;
        return framesOf(elapsed_, unit_, rate_);
    }

private:
    bool advance(std::int64_t tick) {
        std::int64_t span = 0;
        if (overflowed_ || __builtin_mul_overflow(tick - at_, perTick_, &span) ||
            __builtin_add_overflow(elapsed_, span, &elapsed_)) {
            overflowed_ = true;
            return false;
        }
        at_ = tick;
        return true;
    }

    const MidiFile& file_;
    int rate_;
    std::int64_t unit_ = 1;
    std::int64_t perTick_ = kDefaultTempo;
    std::int64_t elapsed_ = 0;
    std::int64_t at_ = 0;
    std::size_t next_ = 0;
    bool overflowed_ = false;
};

}  // namespace

std::int64_t tickToFrame(const MidiFile& file, std::int64_t tick, int sampleRate) {
    return TickClock(file, sampleRate).frameAt(tick);
}

bool planMidiFile(const MidiFile& file, int sampleRate, std::int64_t maxFrames, MidiPlan* plan) {
    plan->eventFrames.clear();
    // The end comes first: every tick lies at or before it, so once the end is
    // within the bound no other time can overflow.
    plan->endFrame = tickToFrame(file, file.lastTick, sampleRate);
    if (plan->endFrame > maxFrames) return false;
    TickClock clock(file, sampleRate);
    plan->eventFrames.reserve(file.events.size());
    for (const MidiFileEvent& event : file.events) {
        plan->eventFrames.push_back(clock.frameAt(event.tick));
    }
    return true;
}

}  // namespace korvelin::render
