/*
 * Draws a progress line by writing a carriage return and the whole line again, so nothing but the
 * cursor position links one drawing to the next. The constructor draws an empty bar, update()
 * redraws it at a limited rate, and finish() or abandon() ends the line. Both endings clear
 * enabled_, which turns later calls into no-ops.
 */
#include "host/render/progress.h"

#include <unistd.h>

#include <algorithm>

namespace korvelin::render {

namespace {

constexpr int kBarWidth = 32;

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, bool enabled)
    : out_(out), enabled_(enabled), start_(std::chrono::steady_clock::now()), lastDraw_(start_) {
    if (enabled_) draw(0.0, "");
}

bool ProgressBar::wanted(std::FILE* stream) { return ::isatty(fileno(stream)) == 1; }

double ProgressBar::elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string ProgressBar::audioDetail(std::int64_t done, std::int64_t inputFrames, int sampleRate) {
    // A rate of zero or less counts as 1, which keeps the divisions defined.
    const double rate = sampleRate > 0 ? sampleRate : 1;
    char text[96];
    // At 44100 Hz, 110250 of 352800 frames gives "2.5 of 8.0 s audio"; the tail form starts one
    // frame past the input.
    if (done <= inputFrames) {
        std::snprintf(text, sizeof text, "%.1f of %.1f s audio", static_cast<double>(done) / rate,
                      static_cast<double>(inputFrames) / rate);
    } else {
        std::snprintf(text, sizeof text, "%.1f s audio + %.1f s tail",
                      static_cast<double>(inputFrames) / rate,
                      static_cast<double>(done - inputFrames) / rate);
    }
    return text;
}

void ProgressBar::update(double fraction, const std::string& detail) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // lastDraw_ starts at the construction time, so updates in the first 100 ms are dropped too.
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    draw(fraction, detail);
}

void ProgressBar::finish(const std::string& detail) {
    if (!enabled_) return;
    // Drawn without the time limit, so the last state shows even right after an update.
    draw(1.0, detail);
    std::fputc('\n', out_);
    std::fflush(out_);
    enabled_ = false;
}

void ProgressBar::abandon() {
    if (!enabled_) return;
    std::fputc('\n', out_);
    std::fflush(out_);
    enabled_ = false;
}

void ProgressBar::draw(double fraction, const std::string& detail) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Both casts round down: 0.999 gives 99% and 31 of 32 marks, so a full bar means 1.0.
    const int percent = static_cast<int>(100 * fraction);
    const int filled = static_cast<int>(kBarWidth * fraction);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
    // "\033[K" clears what a longer line left behind.
    std::fprintf(out_, "\rrendering [%s] %3d%%  %s%s%.1f s\033[K", bar.c_str(), percent,
                 detail.c_str(), detail.empty() ? "" : ", ", elapsedSeconds());
    std::fflush(out_);
}

}  // namespace korvelin::render
