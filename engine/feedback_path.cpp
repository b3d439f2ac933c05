#include "engine/feedback_path.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/comb_bank.h"
#include "engine/finite.h"
#include "engine/lagrange_tap.h"
#include "engine/rate.h"

namespace korvelin {

namespace {

constexpr int kLineSize = kFeedbackDelaySize;

// Number of samples a glide of prt seconds spans: the counts m with m < prt × rate + 1,
// at least one so that every glide lands on its target.
std::int64_t glideSamples(float prt, float rate) noexcept {
    const double x = static_cast<double>(prt * rate + 1.0f);
    if (!(x > 1.0)) return 1;
    if (x > 4.0e18) return std::numeric_limits<std::int64_t>::max() / 2;
    return static_cast<std::int64_t>(std::ceil(x));
}

}  // namespace

void FeedbackPath::Line::setDelay(float d) noexcept {
    const LagrangeTap tap = lagrangeTap(d, kLineSize);
    intDelay = static_cast<int>(tap.intDelay);  // already inside 0 .. size - 1
    for (int k = 0; k < 4; ++k) coef[k] = tap.coef[k];
    readPos = writePos - intDelay;
    while (readPos < 0) readPos += kLineSize;
}

void FeedbackPath::Line::clear() noexcept {
    std::memset(buffer.get(), 0, sizeof(float) * (kLineSize + kGuard));
    lastOutput = 0.0f;
}

void FeedbackPath::Line::taps(int* r) const noexcept {
    r[0] = readPos;
    for (int t = 1; t < 4; ++t) {
        r[t] = r[t - 1] + 1;
        if (r[t] >= kLineSize) r[t] -= kLineSize;
    }
}

float FeedbackPath::Line::read(const int* r) const noexcept {
    const float* b = buffer.get();
    // Oldest tap (age D) first, as FractionalDelay sums.
    return coef[3] * b[r[0]] + coef[2] * b[r[1]] + coef[1] * b[r[2]] + coef[0] * b[r[3]];
}

FeedbackPath::FeedbackPath() {
    line_.buffer = std::make_unique<float[]>(kLineSize + Line::kGuard);
    init();
}

void FeedbackPath::init() noexcept {
    voice_ = Envelope{};
    pending_ = -1;
    velocity_ = 0.0f;
    low_ = 0.0f;
    band_ = 0.0f;
    line_.clear();
    line_.setDelay(22050.0f);
    glideStep_ = 0.0f;
    glidePos_ = 500.0f;
    glideTarget_ = 500.0f;
    glideRemaining_ = 0;
    trim_ = 0.0f;
    glided_ = false;
    key_ = -1;
    soundingKey_ = -1;
    fault_ = false;
}

void FeedbackPath::reset() noexcept {
    line_.clear();
    voice_.level = 0.0f;
    voice_.step = 0.0f;
    low_ = 0.0f;
    band_ = 0.0f;
}

bool FeedbackPath::quietBelow(float level) const noexcept {
    if (!(std::fabs(low_) < level && std::fabs(band_) < level &&
          std::fabs(line_.lastOutput) < level)) {
        return false;
    }
    bool quiet = true;
    const float* x = line_.buffer.get();
    for (int i = 0; i < kLineSize + Line::kGuard; ++i) quiet &= std::fabs(x[i]) < level;
    return quiet;
}

void FeedbackPath::rest() noexcept {
    line_.clear();
    low_ = 0.0f;
    band_ = 0.0f;
}

void FeedbackPath::trigger(const EngineSettings& settings, int key, float velocity) noexcept {
    if (key < 0 || key >= kNumKeys) return;
    key_ = key;
    const float* g = settings.globals;
    EnvelopeRef voice = voice_.ref();
    if (velocity > 0.0f) {
        const float d = settings.keys[key].slot[kSlotDelayLength];
        if (!(d > 20.0f && d < static_cast<float>(kLineSize))) return;
        voice.fireAttack(g[kFeedbackAttack] * settings.sampleRate);
        soundingKey_ = key;
        // A linear glide from the length in use to d, landing exactly on d;
        // the line is shorter by the loop's own delay at the key's pitch.
        if (!glided_) glidePos_ = settings.glideStart;
        glided_ = true;
        trim_ = static_cast<float>(d - feedbackLineDelay(d));
        glideTarget_ = d;
        glideRemaining_ = glideSamples(g[kPortamento], settings.sampleRate);
        if (glideRemaining_ == 1) {
            glidePos_ = d;
            glideStep_ = 0.0f;
        } else {
            glideStep_ = static_cast<float>(static_cast<double>(d - glidePos_) /
                                            static_cast<double>(glideRemaining_ - 1));
        }
    } else if (key == soundingKey_) {
        // Whatever its delay length is now, and wherever the glide stands.
        voice.fireRelease(g[kFeedbackRelease] * settings.sampleRate);
        soundingKey_ = -1;
    }
}

inline void FeedbackPath::stepVoice(const EngineSettings& settings) noexcept {
    const float* g = settings.globals;
    const float rate = settings.sampleRate;
    const double attack = g[kFeedbackAttack] * rate;
    const double decay = g[kFeedbackDecay] * rate;
    const double release = g[kFeedbackRelease] * rate;
    EnvelopeRef voice = voice_.ref();

    if (Envelopes::triggerFires(pending_) && key_ >= 0) trigger(settings, key_, velocity_);

    // The glide runs its full length once started, whatever the envelope does meanwhile.
    if (glideRemaining_ > 0) {
        line_.setDelay(glidePos_ - trim_);
        --glideRemaining_;
        if (glideRemaining_ == 1) {
            glidePos_ = glideTarget_;
        } else if (glideRemaining_ > 1) {
            glidePos_ += glideStep_;
        }
    }

    voice.advance(attack, decay, release, g[kFeedbackSustain]);
}

// The return of sample j + 1 is the tick of sample j, which reads the ages
// D − 3 .. D. It may be read before the chunk's writes when all those ages
// reach back before the chunk, that is D − 3 > j. The line's length is set only
// by the glide, to lengths above 20 samples, so D ≥ 22 and a chunk of 16 always
// qualifies; should a shorter delay ever come up, the chunk ends after the
// sample whose tick needs this chunk's samples, and that tick is read after
// the writes, as the last of every chunk is.
int FeedbackPath::stepChunk(const EngineSettings& settings, float* g, float* env,
                            int frames) noexcept {
    Line& line = line_;
    g[0] = line.lastOutput;
    int n = 0;
    for (bool last = false; !last;) {
        env[n] = voice_.level;  // the level after the step of the sample before
        stepVoice(settings);
        int r[4];
        line.taps(r);
        const int tick = n++;
        last = n == frames || line.intDelay - 3 <= tick;
        if (last) {
            for (int t = 0; t < 4; ++t) {
                lastTap_[t] = r[t];
                lastCoef_[t] = line.coef[t];
            }
        } else {
            g[n] = line.read(r);
        }
        if (++line.writePos >= kLineSize) line.writePos = 0;
        line.readPos = r[1];
    }
    return n;
}

// While the voice holds still (Sustain or Idle, no trigger due, no glide) its
// level and the line's length stay as they are, so the chunk's line outputs are
// the ticks at consecutive read positions, all before the chunk's writes.
void FeedbackPath::quietChunk(float* g, int frames) noexcept {
    Line& line = line_;
    const float* b = line.buffer.get();
    const float c0 = line.coef[0];
    const float c1 = line.coef[1];
    const float c2 = line.coef[2];
    const float c3 = line.coef[3];
    g[0] = line.lastOutput;
    const float* t = b + line.readPos;  // the mirror continues the ring past its end
    for (int j = 1; j < frames; ++j) {
        g[j] = c3 * t[j - 1] + c2 * t[j] + c1 * t[j + 1] + c0 * t[j + 2];
    }
    int r = line.readPos + frames - 1;
    if (r >= kLineSize) r -= kLineSize;
    lastTap_[0] = r;
    for (int k = 1; k < 4; ++k)
        lastTap_[k] = lastTap_[k - 1] + 1 < kLineSize ? lastTap_[k - 1] + 1 : 0;
    for (int k = 0; k < 4; ++k) lastCoef_[k] = line.coef[k];
    line.readPos = lastTap_[1];
    line.writePos += frames;
    if (line.writePos >= kLineSize) line.writePos -= kLineSize;
    pending_ = Envelopes::countedDown(pending_, frames);
}

// The line outputs g of the chunk's samples, then the returns: fbLow is a fixed
// one-pole low-pass, so g − fbLow is g without its lowest frequencies, and
// fbBand smooths that with the cutoff as coefficient; the clamped band, times
// lev² and the voice's level, is the return.
int FeedbackPath::beginChunk(const EngineSettings& settings, const float* dc, float* fb,
                             int frames) noexcept {
    float g[kChunkFrames];
    float env[kChunkFrames];
    int n = frames;
    if (voice_.holdsStill(pending_, frames) && glideRemaining_ == 0 &&
        line_.intDelay - 3 > frames - 2) {
        quietChunk(g, frames);
        for (int j = 0; j < frames; ++j) env[j] = voice_.level;
    } else {
        n = stepChunk(settings, g, env, frames);
    }

    const float cut = settings.feedbackCut;
    const float lev = settings.globals[kFeedbackLevel];
    const float a = settings.feedbackLow;
    const float keep = 1.0f - a;
    float low = low_;
    float band = band_;
    for (int j = 0; j < n; ++j) {
        low = a * g[j] + keep * low + dc[j];
        band = cut * (g[j] - low) + (1.0f - cut) * band + dc[j];
        float clamped = band;
        if (clamped > kReturnClamp) clamped = kReturnClamp;
        if (clamped < -kReturnClamp) clamped = -kReturnClamp;
        fb[j] = clamped * lev * lev * env[j];
    }
    low_ = low;
    band_ = band;
    return n;
}

void FeedbackPath::endChunk(const float* u, int frames) noexcept {
    Line& line = line_;
    float* buffer = line.buffer.get();
    int w = line.writePos - frames;
    if (w < 0) w += kLineSize;
    if (!leadingFinite<kChunkFrames>(u, frames)) fault_ = true;
    if (frames == kChunkFrames && w >= Line::kGuard && w <= kLineSize - kChunkFrames) {
        std::memcpy(buffer + w, u, sizeof(float) * kChunkFrames);
    } else {
        for (int j = 0; j < frames; ++j) {
            buffer[w] = u[j];
            if (w < Line::kGuard) buffer[kLineSize + w] = u[j];
            if (++w >= kLineSize) w = 0;
        }
    }
    const float* b = buffer;
    line.lastOutput = lastCoef_[3] * b[lastTap_[0]] + lastCoef_[2] * b[lastTap_[1]] +
                      lastCoef_[1] * b[lastTap_[2]] + lastCoef_[0] * b[lastTap_[3]];
}

void FeedbackPath::heal() noexcept {
    if (fault_ || !finite(low_) || !finite(band_) || !finite(line_.lastOutput)) {
        line_.clear();
        low_ = 0.0f;
        band_ = 0.0f;
    }
    fault_ = false;
    if (!finite(voice_.level) || !finite(voice_.step)) {
        voice_.level = 0.0f;
        voice_.step = 0.0f;
    }
}

}  // namespace korvelin
