#include "host/render/progress.h"

#include <unistd.h>

#include <string>

namespace korvelin::render {

namespace {

constexpr int kBarWidth = 32;

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, bool enabled, std::int64_t total, int sampleRate)
    : out_(out),
      enabled_(enabled),
      total_(total > 0 ? total : 1),
      sampleRate_(sampleRate > 0 ? sampleRate : 1),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {
    if (enabled_) draw(0);
}

bool ProgressBar::wanted(std::FILE* stream) { return ::isatty(fileno(stream)) == 1; }

void ProgressBar::update(std::int64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    const int percent = static_cast<int>(100 * done / total_);
    if (percent == lastPercent_ || now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    draw(done);
}

void ProgressBar::finish() {
    if (!enabled_) return;
    draw(total_);
    std::fputc('\n', out_);
    std::fflush(out_);
    enabled_ = false;
}

void ProgressBar::draw(std::int64_t done) {
    const int percent = static_cast<int>(100 * done / total_);
    lastPercent_ = percent;
    const int filled = static_cast<int>(kBarWidth * done / total_);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(out_, "\rrendering [%s] %3d%%  %.1f of %.1f s audio, %.1f s", bar.c_str(), percent,
                 static_cast<double>(done) / sampleRate_, static_cast<double>(total_) / sampleRate_,
                 elapsed);
    std::fflush(out_);
}

}  // namespace korvelin::render
