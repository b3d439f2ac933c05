// A one-line progress bar on standard error, redrawn in place; shown only
// when standard error is a terminal. One render and a whole batch share it:
// the caller says how far the work is and what to write after the bar.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace korvelin::render {

class ProgressBar {
public:
    // Draws nothing when `enabled` is false.
    ProgressBar(std::FILE* out, bool enabled);
    // `fraction` of the work is done (0 to 1); redraws at most about ten times a second.
    void update(double fraction, const std::string& detail);
    void finish(const std::string& detail);  // the full bar and a line break
    void abandon();                          // a line break under the bar as it stands
    double elapsedSeconds() const;

    // Whether progress should be drawn on this stream: it is a terminal.
    static bool wanted(std::FILE* stream);

    // "2.5 of 8.0 s audio", or "8.0 s audio + 1.2 s tail" past the input.
    static std::string audioDetail(std::int64_t done, std::int64_t inputFrames, int sampleRate);

private:
    void draw(double fraction, const std::string& detail);

    std::FILE* out_;
    bool enabled_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace korvelin::render
