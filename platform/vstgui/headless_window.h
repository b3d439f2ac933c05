// A window that exists only in memory: presents nothing, and plays back the
// mouse and keys a test scripts. Its clock advances only when the toolkit sleeps.
#pragma once

#include <deque>
#include <vector>

#include "platform/vstgui/window_backend.h"

namespace vstgui {

class HeadlessWindow final : public WindowBackend {
public:
    HeadlessWindow() = default;

    // A press at samples[0]; each later sample is what the mouse reads after the
    // next sleep of a drag loop. When the samples run out all buttons are up.
    void queueDrag(std::vector<MouseState> samples);
    void queueClick(CPoint where, long buttons) { queueDrag({{where, buttons}}); }
    void queueMove(CPoint where);
    void queueKey(VstKeyCode key);
    // Time passing with nothing happening (a pointer at rest).
    void advanceClock(std::uint64_t milliseconds) { clock_ += milliseconds; }

    // How often the frame presented, and everything it presented since the last take.
    int presentCount() const { return presents_; }
    CRect takePresented();

    void present(const PixelImage& picture, const CRect& area) override;
    void pumpEvents(WindowEvents& events, bool input) override;
    MouseState mouseState() override;
    void sleep(int milliseconds) override;
    std::uint64_t milliseconds() override { return clock_; }

private:
    struct Event {
        enum Kind { kPress, kMove, kKey } kind;
        std::vector<MouseState> samples;
        VstKeyCode key;
    };
    std::deque<Event> queue_;
    std::deque<MouseState> script_;  // positions a running drag reads next
    MouseState current_;
    std::uint64_t clock_ = 0;
    int presents_ = 0;
    CRect presented_;
};

}  // namespace vstgui
