// A one-line progress bar on standard error, redrawn in place; shown only
// when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace korvelin::render {

class ProgressBar {
public:
    // Draws nothing when `enabled` is false; `total` is the work in frames.
    ProgressBar(std::FILE* out, bool enabled, std::int64_t total, int sampleRate);
    void update(std::int64_t done);  // redraws at most about ten times a second
    void finish();                   // the full bar and a line break

    // Whether progress should be drawn on this stream: it is a terminal.
    static bool wanted(std::FILE* stream);

private:
    void draw(std::int64_t done);

    std::FILE* out_;
    bool enabled_;
    std::int64_t total_;
    int sampleRate_;
    int lastPercent_ = -1;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace korvelin::render
